#pragma once
// Owning handles for GLib values. Whether a handle takes over a reference the
// caller was given (adopt, "transfer full") or adds one of its own to a
// borrowed object (retain, "transfer none") is spelled out where it is made.

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace qxglib {

// What frees one value of a type: a table with one entry per type, so that a
// handle names only the type it holds (GUniquePtr<GVariant>). A type without
// an entry does not compile. Libraries with types of their own add entries
// with QXGLIB_DELETER at namespace scope, outside any namespace:
//   QXGLIB_DELETER(SecretValue, secret_value_unref);
// Null is never passed to the free function.
template <typename T>
struct Deleter;

#define QXGLIB_DELETER(Type, free_function)              \
  template <>                                            \
  struct qxglib::Deleter<Type> {                         \
    void operator()(Type* value) const noexcept {        \
      if (value != nullptr) free_function(value);        \
    }                                                    \
  }

// The one owner of a value of a type in the table.
template <typename T>
using GUniquePtr = std::unique_ptr<T, Deleter<T>>;

}  // namespace qxglib

// The table. gchar is text from g_malloc (g_free); gchar* is a
// NULL-terminated array of such texts (GStrv, g_strfreev).
QXGLIB_DELETER(gchar, g_free);
QXGLIB_DELETER(gchar*, g_strfreev);
QXGLIB_DELETER(GError, g_error_free);
QXGLIB_DELETER(GBytes, g_bytes_unref);
QXGLIB_DELETER(GByteArray, g_byte_array_unref);
QXGLIB_DELETER(GPtrArray, g_ptr_array_unref);
QXGLIB_DELETER(GVariant, g_variant_unref);
QXGLIB_DELETER(GVariantType, g_variant_type_free);
QXGLIB_DELETER(GVariantIter, g_variant_iter_free);
QXGLIB_DELETER(GVariantBuilder, g_variant_builder_unref);
QXGLIB_DELETER(GKeyFile, g_key_file_unref);
QXGLIB_DELETER(GHashTable, g_hash_table_unref);
QXGLIB_DELETER(GDateTime, g_date_time_unref);
QXGLIB_DELETER(GTimeZone, g_time_zone_unref);
QXGLIB_DELETER(GMainContext, g_main_context_unref);
QXGLIB_DELETER(GMainLoop, g_main_loop_unref);
QXGLIB_DELETER(GSource, g_source_unref);
QXGLIB_DELETER(GRegex, g_regex_unref);
QXGLIB_DELETER(GMatchInfo, g_match_info_unref);
QXGLIB_DELETER(GUri, g_uri_unref);

namespace qxglib {

// One reference to a GObject. Copies add a reference, moves pass it on.
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() noexcept = default;
  GObjectPtr(const GObjectPtr& other) noexcept : object_(other.object_) {
    if (object_ != nullptr) g_object_ref(object_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() { reset(); }

  // Takes over a reference the caller owns (transfer full).
  [[nodiscard]] static GObjectPtr adopt(T* object) noexcept { return GObjectPtr(object); }
  // Adds a reference of its own to a borrowed object (transfer none); a
  // floating reference is sunk and becomes this one.
  [[nodiscard]] static GObjectPtr retain(T* object) noexcept {
    if (object != nullptr) g_object_ref_sink(object);
    return GObjectPtr(object);
  }

  [[nodiscard]] T* get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  // Gives up the reference without dropping it; the caller now owns it.
  T* release() noexcept { return std::exchange(object_, nullptr); }
  void reset() noexcept {
    if (T* old = std::exchange(object_, nullptr); old != nullptr) g_object_unref(old);
  }

 private:
  explicit GObjectPtr(T* object) noexcept : object_(object) {}
  T* object_ = nullptr;
};

using GErrorPtr = GUniquePtr<GError>;
using GCharPtr = GUniquePtr<gchar>;
using GBytesPtr = GUniquePtr<GBytes>;

// A source attached to a main context (a timer, say), held by reference:
// letting go of it also takes it off its context, so its callback never runs
// after its owner is gone. Destroying a source that has already run out is
// harmless.
struct DestroySource {
  void operator()(GSource* source) const noexcept {
    if (source == nullptr) return;
    g_source_destroy(source);
    g_source_unref(source);
  }
};
using GSourcePtr = std::unique_ptr<GSource, DestroySource>;

// Hands a call a GError** and moves what it filled in into `target` at the
// end of the full expression: `call(..., GErrorOut(error))`. Afterwards
// `target` holds that call's error, or nothing when it reported none.
class GErrorOut {
 public:
  explicit GErrorOut(GErrorPtr& target) noexcept : target_(target) {}
  ~GErrorOut() { target_.reset(raw_); }
  GErrorOut(const GErrorOut&) = delete;
  GErrorOut& operator=(const GErrorOut&) = delete;
  operator GError**() noexcept { return &raw_; }  // NOLINT(google-explicit-constructor)

 private:
  GErrorPtr& target_;
  GError* raw_ = nullptr;
};

// The error's message, or "unknown error" for a call that failed without one.
[[nodiscard]] inline std::string error_text(const GErrorPtr& error) {
  return error && error->message != nullptr ? std::string(error->message) : std::string("unknown error");
}

}  // namespace qxglib

