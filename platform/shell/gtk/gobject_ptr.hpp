#pragma once
// The GLib handle toolkit (platform/glib) under the names the GTK backend
// has always used.

#include "qxglib/handles.hpp"

namespace shell::gtk {

using qxglib::error_text;
using qxglib::GBytesPtr;
using qxglib::GCharPtr;
using qxglib::GErrorOut;
using qxglib::GErrorPtr;
using qxglib::GObjectPtr;
using qxglib::GSourcePtr;
using qxglib::GUniquePtr;

}  // namespace shell::gtk
