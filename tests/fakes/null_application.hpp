#pragma once
// An application handle that has no windows and runs every task at once on
// the calling thread: for tests of the shell's core that only need a handle
// to pass along.

#include "shell/application.hpp"

namespace fakes {

class NullApplication final : public shell::Application {
 public:
  bool has_window(std::string_view) override { return false; }
  shell::Result<> focus_window(std::string_view) override { return {}; }
  shell::Result<> present_for_outside(std::string_view, const shell::OutsideActivation&) override { return {}; }
  shell::Result<> show_window(std::string_view) override { return {}; }
  shell::Result<> create_window(shell::WindowSpec) override { return {}; }
  void spawn(std::function<void()> task) override { task(); }
  void run_in_order(std::string_view, std::function<void()> task) override { task(); }
  void rejudge_documents() override {}
  void notify(std::string, std::string) override {}
  void exit(int) override {}
  shell::Result<> set_tray_tooltip(std::string_view, std::string_view) override { return {}; }
  shell::Result<> set_tray_menu(std::string_view, shell::Menu) override { return {}; }
  void on_menu_event(MenuEventHandler) override {}
};

}  // namespace fakes
