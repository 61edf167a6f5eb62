# GTK 3 / WebKitGTK 4.1 backend of the shell. Only this folder sees GTK,
# WebKit and the indicator; the application links `qx_shell`.
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)

# How the application was packaged ("deb", "rpm", "appimage", ...), as the
# packaging build sets it; empty (app.bundle_type answers null) otherwise.
set(QX_BUNDLE_TYPE "" CACHE STRING "Package format reported to pages by app.bundle_type")

add_library(qx_shell_gtk STATIC
  gtk/app.cpp
  gtk/builder.cpp
  gtk/bridge_script.cpp
  gtk/builtins.cpp
  gtk/builtin_app.cpp
  gtk/builtin_event.cpp
  gtk/builtin_path.cpp
  gtk/builtin_window.cpp
  gtk/instance.cpp
  gtk/main_thread.cpp
  gtk/open_scope.cpp
  gtk/path_ops.cpp
  gtk/shell_open.cpp
  gtk/task_pool.cpp
  gtk/tray.cpp)
target_include_directories(qx_shell_gtk PRIVATE gtk)
target_compile_definitions(qx_shell_gtk PRIVATE
  QX_SHELL_VERSION="${PROJECT_VERSION}"
  QX_BUNDLE_TYPE="${QX_BUNDLE_TYPE}")
target_link_libraries(qx_shell_gtk
  PUBLIC qx_shell_core
  PRIVATE qx_warnings qx_url PkgConfig::WEBKIT PkgConfig::APPINDICATOR)
if(NOT TARGET qx_url)
  target_include_directories(qx_shell_gtk PRIVATE ${PROJECT_SOURCE_DIR}/platform/url/include)
endif()
# GLib's and GTK's macros trip these in our own code.
target_compile_options(qx_shell_gtk PRIVATE -Wno-old-style-cast -Wno-cast-align -Wno-conversion -Wno-sign-conversion)

# What the application links: the platform-free interface plus the backend.
add_library(qx_shell INTERFACE)
target_link_libraries(qx_shell INTERFACE qx_shell_core qx_shell_gtk)
