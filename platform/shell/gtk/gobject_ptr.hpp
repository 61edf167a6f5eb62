#pragma once
// Owning handles for GLib objects. Adoption (transfer full) and retention
// (a new reference, sinking a floating one) are explicit at the call site.

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace shell::gtk {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  GObjectPtr(const GObjectPtr& o) : p_(o.p_) {
    if (p_) g_object_ref(p_);
  }
  GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GObjectPtr() {
    if (p_) g_object_unref(p_);
  }

  // Takes over a reference that the caller owns (transfer full).
  static GObjectPtr adopt(T* p) { return GObjectPtr(p); }
  // Takes a new reference to a borrowed object, sinking a floating one.
  static GObjectPtr retain(T* p) {
    if (p) g_object_ref_sink(p);
    return GObjectPtr(p);
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* release() { return std::exchange(p_, nullptr); }

 private:
  explicit GObjectPtr(T* p) : p_(p) {}
  T* p_ = nullptr;
};

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// Fills a GError** out-parameter and owns the result.
class GErrorOut {
 public:
  explicit GErrorOut(GErrorPtr& target) : target_(target) {}
  ~GErrorOut() { target_.reset(raw_); }
  operator GError**() { return &raw_; }

 private:
  GErrorPtr& target_;
  GError* raw_ = nullptr;
};

inline std::string error_text(const GErrorPtr& e) { return e ? std::string(e->message) : std::string("unknown error"); }

struct GBytesDeleter {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

}  // namespace shell::gtk
