#pragma once
// What the logic tests share: the in-memory credential store behind the real
// SettingsStore, the fake shell application, and calls whose replies are
// recorded.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "fake_application.hpp"
#include "memory_credential_store.hpp"
#include "settings/settings_store.hpp"
#include "shell/invocation.hpp"

namespace testing_support {

// The replies one call received, in order (a correct bridge gives one).
class ReplyLog {
 public:
  void add(shell::Reply reply) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
  }
  std::vector<shell::Reply> replies() const {
    std::lock_guard lock(mutex_);
    return replies_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<shell::Reply> replies_;
};

inline constexpr const char* LOCAL_PAGE = "qxrd://localhost/index.html";

struct Call {
  shell::Invocation invocation;
  std::shared_ptr<ReplyLog> log = std::make_shared<ReplyLog>();

  Call(std::string name, shell::Payload args, shell::PageOrigin origin = shell::PageOrigin::Local,
       std::string page_url = LOCAL_PAGE, std::string window = "main") {
    invocation.name = std::move(name);
    invocation.args = std::move(args);
    invocation.window_label = std::move(window);
    invocation.origin = origin;
    invocation.page_url = std::move(page_url);
    invocation.responder = shell::Responder([log = log](shell::Reply reply) { log->add(std::move(reply)); });
  }
};

// A reply as text for comparisons: "ok <json>" or "error <text>".
inline std::string describe(const shell::Reply& reply) {
  return reply.ok ? "ok " + reply.value.dump() : "error " + reply.error;
}

// The single reply of a call, described; "none" or "several: ..." otherwise.
inline std::string only_reply(const ReplyLog& log) {
  const auto replies = log.replies();
  if (replies.empty()) return "none";
  if (replies.size() == 1) return describe(replies.front());
  std::string all = "several:";
  for (const auto& reply : replies) all += " [" + describe(reply) + "]";
  return all;
}

class LogicTest : public ::testing::Test {
 protected:
  std::optional<std::string> stored(std::string_view key) const {
    return store_.stored(std::string(config::APP_IDENTIFIER), std::string(key));
  }
  void put(std::string_view key, std::string value) {
    store_.put(std::string(config::APP_IDENTIFIER), std::string(key), std::move(value));
  }
  std::optional<std::string> stored_server() const { return stored(settings::SERVER_URL); }
  std::optional<std::string> stored_recent() const { return stored(settings::RECENT_MACHINE_URL); }

  // The address a window was created to load, or "" when it has none.
  std::string loaded_url(std::string_view label) const {
    const auto spec = app_.window(label);
    if (!spec) return "";
    const auto* external = std::get_if<shell::ExternalUrl>(&spec->content);
    return external ? external->href : "";
  }

  static credentials::Error store_failure(std::string text) {
    return credentials::Error{credentials::Error::Kind::PlatformFailure, std::move(text)};
  }

  fakes::MemoryCredentialStore store_;
  settings::SettingsStore settings_{store_, std::string(config::APP_IDENTIFIER)};
  fakes::FakeApplication app_;
};

}  // namespace testing_support
