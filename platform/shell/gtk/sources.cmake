# GTK 3 / WebKitGTK 4.1 backend of the shell (QX_SHELL_BACKEND=gtk). Only
# this folder sees GTK, WebKit and the indicator; it defines qx_shell_gtk and
# qx_shell_gtk_beside, and the shell's CMakeLists.txt the rest.
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
# Xlib for the window manager's active window (keyboard capture on X11).
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(WEBKIT_WEB_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
include(GNUInstallDirs)

# The bridge's web-process module. Installed under the library folder; in
# the build tree each executable that runs the shell gets a copy in a
# `web-extensions` folder beside it (qx_shell_gtk_beside).
add_library(qx_bridge_module MODULE gtk/web_extension/bridge_module.cpp)
set_target_properties(qx_bridge_module PROPERTIES OUTPUT_NAME qxrd-bridge PREFIX lib
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/web-extensions CXX_VISIBILITY_PRESET hidden)
target_link_libraries(qx_bridge_module PRIVATE qx_warnings qx_glib PkgConfig::WEBKIT_WEB_EXTENSION)
# The bridge's limits, the page scripts and the refusal's words, shared with the
# application (header-only: the module links no part of the core).
target_include_directories(qx_bridge_module PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/backend ${CMAKE_CURRENT_SOURCE_DIR}/include)
# WebKit's web processes load the module and carry no sanitizer runtime, so
# the module is built without the sanitizers even in a sanitizer build.
foreach(property COMPILE_OPTIONS LINK_OPTIONS)
  get_target_property(options qx_bridge_module ${property})
  if(options)
    list(FILTER options EXCLUDE REGEX "^-f(no-)?sanitize")
    set_target_properties(qx_bridge_module PROPERTIES ${property} "${options}")
  endif()
endforeach()
set(QX_WEB_EXTENSION_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/qx-remote-desktop/web-extensions)
install(TARGETS qx_bridge_module LIBRARY DESTINATION ${QX_WEB_EXTENSION_INSTALL_DIR})
file(RELATIVE_PATH QX_WEB_EXTENSION_RELDIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${QX_WEB_EXTENSION_INSTALL_DIR})

function(qx_shell_gtk_beside target)
  # A target of its own that runs on every build, so the copy follows the
  # module even when the executable itself is not relinked.
  add_custom_target(${target}_bridge_module ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/web-extensions
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:qx_bridge_module>
            $<TARGET_FILE_DIR:${target}>/web-extensions/
    DEPENDS qx_bridge_module
    VERBATIM)
  add_dependencies(${target} ${target}_bridge_module)
endfunction()

add_library(qx_shell_gtk STATIC
  gtk/gtk_backend.cpp
  gtk/platform_app.cpp
  gtk/window_queries.cpp
  gtk/downloads.cpp
  gtk/find_bar.cpp
  gtk/print_dialog.cpp
  gtk/download_strip.cpp
  gtk/notifier.cpp
  gtk/session_bus.cpp
  gtk/page_notifications.cpp
  gtk/active_window.cpp
  gtk/instance.cpp
  gtk/outside_present.cpp
  gtk/keyboard_capture.cpp
  gtk/load_progress.cpp
  gtk/main_loop.cpp
  gtk/page_features.cpp
  gtk/page_clipboard.cpp
  gtk/page_recovery.cpp
  gtk/engine_errors.cpp
  gtk/load_watch.cpp
  gtk/failure_pages.cpp
  gtk/certificate_trust.cpp
  gtk/web_process_watch.cpp
  gtk/rendering_probe.cpp
  gtk/sandbox_probe.cpp
  gtk/desktop_open.cpp
  gtk/tray.cpp
  gtk/unresponsive_bar.cpp
  gtk/web_view_factory.cpp
  gtk/window_parts.cpp
  gtk/window_memory.cpp)
target_include_directories(qx_shell_gtk PRIVATE gtk)
target_compile_definitions(qx_shell_gtk PRIVATE
  QX_WEB_EXTENSION_RELDIR="${QX_WEB_EXTENSION_RELDIR}")
target_link_libraries(qx_shell_gtk
  PUBLIC qx_shell_core
  PRIVATE qx_warnings qx_url qx_glib qx_shell_backend PkgConfig::WEBKIT PkgConfig::APPINDICATOR PkgConfig::X11)
