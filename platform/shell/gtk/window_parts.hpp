#pragma once
// F6 and Shift+F6 move the keyboard between a window's parts on show, as
// GNOME applications do: the hang bar, the find bar, the page and the
// download strip (the order and its rules are the core's, next_part in
// accessible_names.hpp). A captured keyboard gives F6 to the page (the
// remote machine's). Main thread only.

#include <gtk/gtk.h>

#include <functional>

namespace shell::gtk {

// The widget names the parts carry, by which the window finds them.
inline constexpr char HANG_BAR_NAME[] = "hang-bar";
inline constexpr char FIND_BAR_NAME[] = "find-bar";
inline constexpr char DOWNLOAD_STRIP_NAME[] = "download-strip";

// Lets F6 cycle the parts of `window`, whose page is `page`, while
// `captured` says the keyboard is not the remote machine's.
void add_part_cycling(GtkWidget* window, GtkWidget* page, std::function<bool()> captured);

}  // namespace shell::gtk
