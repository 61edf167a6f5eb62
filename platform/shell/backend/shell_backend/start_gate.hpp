#pragma once
// When the windows made at start load their first page, and which one.
//
// Their first loads wait for the start-up reads (the certificate
// exceptions kept from earlier runs, and for each window label the address
// the application chose for it) until all have answered or the time limit
// gives up on them, and for the word that web processes can start here. A
// read that answers after the limit changes nothing any more. Windows made
// after the gate opened load at once; a window with no address of its own
// (a pop-up, which its engine loads) never waits.
//
// `Window` is whatever names a window to the backend (a weak reference, an
// id); it is handed back with its address on release. One per application;
// main thread only (plain data, no lock).

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shell {

template <typename Window>
class StartGate {
 public:
  struct Release {
    Window window;
    std::string address;
    bool chosen = false;  // the application's choice, not the window's own
  };

  // `reads` start-up reads are out; none opens the reads at once.
  void expect(int reads) {
    reads_left_ = reads;
    if (reads_left_ <= 0) reads_over();
  }
  // The kept certificate exceptions have been read.
  void exceptions_read() { read_done(); }
  // The application's choice of first address for `label` (nothing: the
  // window's own).
  void address_read(const std::string& label, std::optional<std::string> address) {
    if (reads_over_) return;
    if (address) chosen_.insert_or_assign(label, std::move(*address));
    read_done();
  }
  // The time limit: the reads still out are given up.
  void reads_over() {
    reads_over_ = true;
    release();
  }
  void sandbox_checked() {
    sandbox_ok_ = true;
    release();
  }

  // A window of `label` wants to load `uri` first: the address to load now,
  // or nothing (it waits for take_released(), or has nothing to load).
  [[nodiscard]] std::optional<std::string> first_load(Window window, const std::string& label, std::string uri) {
    if (uri.empty()) return std::nullopt;
    if (open_) return uri;
    waiting_.push_back(Waiting{std::move(window), label, std::move(uri)});
    return std::nullopt;
  }

  // The windows the gate let go since the last call, in the order they came.
  [[nodiscard]] std::vector<Release> take_released() { return std::exchange(released_, {}); }
  [[nodiscard]] bool open() const { return open_; }
  [[nodiscard]] bool reads_are_over() const { return reads_over_; }

 private:
  struct Waiting {
    Window window;
    std::string label;
    std::string uri;
  };

  void read_done() {
    if (--reads_left_ == 0) reads_over();
  }
  void release() {
    if (open_ || !reads_over_ || !sandbox_ok_) return;
    open_ = true;
    for (auto& waiting : std::exchange(waiting_, {})) {
      auto chosen = chosen_.find(waiting.label);
      if (chosen != chosen_.end()) {
        released_.push_back(Release{std::move(waiting.window), chosen->second, true});
      } else {
        released_.push_back(Release{std::move(waiting.window), std::move(waiting.uri), false});
      }
    }
    chosen_.clear();
  }

  int reads_left_ = 0;
  bool reads_over_ = false;
  bool sandbox_ok_ = false;
  bool open_ = false;
  std::map<std::string, std::string, std::less<>> chosen_;
  std::vector<Waiting> waiting_;
  std::vector<Release> released_;
};

}  // namespace shell
