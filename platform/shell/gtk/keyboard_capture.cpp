#define G_LOG_DOMAIN "qx-shell"

#include "keyboard_capture.hpp"

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "accessibility.hpp"
#include "gobject_ptr.hpp"
#include "active_window.hpp"
#include "gtk_backend.hpp"
#include "shell_backend/accessible_names.hpp"
#include "shell_backend/keyboard_capture.hpp"
#include "shell_backend/page_capabilities.hpp"
#include "window_record.hpp"

namespace shell::gtk {

namespace {

constexpr char NOTICE_NAME[] = "capture-notice";
// Like a browser's fullscreen notice: a dark rounded tag at the top centre,
// legible on any page, small enough to leave the page in view.
constexpr char NOTICE_STYLE[] =
    "#capture-notice {"
    "  background-color: rgba(24, 24, 24, 0.86); color: #ffffff;"
    "  border-radius: 6px; padding: 10px 18px; font-size: 110%; }";

void style_once() {
  static bool done = false;
  GdkScreen* screen = gdk_screen_get_default();
  if (done || !screen) return;
  done = true;
  GObjectPtr<GtkCssProvider> provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), NOTICE_STYLE, -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

KeyRole role_of(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
      return KeyRole::Control;
    // Alt with Shift is Meta on common layouts.
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R:
      return KeyRole::Alt;
    default:
      return KeyRole::Other;
  }
}

}  // namespace

class WindowCapture {
 public:
  WindowCapture(GtkWidget* toplevel, WebKitWebView* view, std::string label, Clock& clock)
      : toplevel_(GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref(toplevel)))),
        view_(GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref(view)))),
        label_(std::move(label)),
        rules_(label_),
        notice_(clock, [this](CaptureNoticeShown shown) { draw_notice(shown); }) {}

  ~WindowCapture() {
    g_signal_handlers_disconnect_by_data(toplevel_.get(), this);
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    unwatch_active_window(this);
    *alive_ = false;
    if (rules_.captured()) ungrab();
  }

  void connect() {
    GtkWidget* window = toplevel_.get();
    gtk_widget_add_events(window, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), this);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(window, "grab-broken-event", G_CALLBACK(on_grab_broken), this);
    // The window hidden by the window manager (another workspace): the X
    // server ends a grab whose window is no longer viewable.
    gtk_widget_add_events(window, GDK_VISIBILITY_NOTIFY_MASK | GDK_STRUCTURE_MASK);
    g_signal_connect(window, "unmap-event", G_CALLBACK(on_hidden), this);
    g_signal_connect(window, "visibility-notify-event", G_CALLBACK(on_visibility), this);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), this);
    g_signal_connect(window, "key-release-event", G_CALLBACK(on_key), this);
    g_signal_connect(view_.get(), "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(view_.get(), "authenticate", G_CALLBACK(on_authenticate), this);
    g_signal_connect(view_.get(), "run-file-chooser", G_CALLBACK(on_file_chooser), this);
    watch_active_window(gtk_widget_get_display(window), on_active_changed, this);
  }

  void server_page(bool server) { apply(rules_.server_page(server)); }
  void presented() { rules_.presented(); }
  void dialog(bool opened) { apply(rules_.dialog(opened)); }
  [[nodiscard]] bool captured() const { return rules_.captured(); }

 private:
  // A dialog of the page (password, file chooser) that ends some time
  // later: counted open until the object it answers signals its end or
  // goes away, whichever comes first. The print dialog is a window of its
  // own: the focus going to it releases the keyboard.
  struct DialogEnd {
    DialogEnd(std::shared_ptr<bool> alive_flag, WindowCapture* owner) : alive(std::move(alive_flag)), capture(owner) {}
    DialogEnd(const DialogEnd&) = delete;
    DialogEnd& operator=(const DialogEnd&) = delete;
    ~DialogEnd() { end(); }
    void end() {
      if (std::exchange(ended, true)) return;
      if (*alive) capture->apply(capture->rules_.dialog(false));
    }
    std::shared_ptr<bool> alive;
    WindowCapture* capture;
    bool ended = false;
  };
  void dialog_opened(GObject* request, std::initializer_list<const char*> end_signals) {
    apply(rules_.dialog(true));
    auto end = std::make_shared<DialogEnd>(alive_, this);
    // Swapped: the signals' own arguments differ, the data comes first.
    for (const char* signal : end_signals) {
      g_signal_connect_data(
          request, signal, G_CALLBACK(+[](gpointer data) { (*static_cast<std::shared_ptr<DialogEnd>*>(data))->end(); }),
          new std::shared_ptr<DialogEnd>(end),
          [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<DialogEnd>*>(data); }, G_CONNECT_SWAPPED);
    }
    // Kept until the request itself goes.
    g_object_set_data_full(request, "qx-capture-dialog", new std::shared_ptr<DialogEnd>(std::move(end)),
                           [](gpointer data) { delete static_cast<std::shared_ptr<DialogEnd>*>(data); });
  }

  void apply(CaptureChange change) {
    switch (change.kind) {
      case CaptureChange::Kind::None:
        return;
      case CaptureChange::Kind::Capture:
        return capture(change);
      case CaptureChange::Kind::Release:
        ungrab();
        notice_.follow(change);
        g_debug("window %s: keyboard released (%s)", label_.c_str(),
                std::string(capture_end_text(change.reason)).c_str());
        if (auto said = accessible::release_announcement(change.reason))
          announce_to_screen_reader(toplevel_.get(), *said);
        release_to_page(change.held);
        return;
    }
  }

  void capture(const CaptureChange& change) {
    GdkWindow* window = gtk_widget_get_window(toplevel_.get());
    GdkSeat* seat = window ? gdk_display_get_default_seat(gdk_window_get_display(window)) : nullptr;
    const GdkGrabStatus status = seat ? gdk_seat_grab(seat, window, GDK_SEAT_CAPABILITY_KEYBOARD, TRUE, nullptr,
                                                      nullptr, nullptr, nullptr)
                                      : GDK_GRAB_NOT_VIEWABLE;
    if (status != GDK_GRAB_SUCCESS) {
      // The window works as without capture; a click or the focus tries again.
      rules_.grab_failed();
      g_debug("window %s: keyboard not captured (grab refused: %d)", label_.c_str(), static_cast<int>(status));
      return;
    }
    g_debug("window %s: keyboard captured", label_.c_str());
    notice_.follow(change);
  }

  // The grab can end without an event for it (the window hidden by the
  // window manager, another workspace): whenever the window's state moves,
  // a capture the seat no longer holds is a lost grab.
  void check_grab() {
    if (!rules_.captured()) return;
    GdkWindow* window = gtk_widget_get_window(toplevel_.get());
    GdkDisplay* display = window ? gdk_window_get_display(window) : nullptr;
    GdkDevice* keyboard = display ? gdk_seat_get_keyboard(gdk_display_get_default_seat(display)) : nullptr;
    const bool viewable = window && gdk_window_is_viewable(window);
    if (keyboard && viewable && gdk_display_device_is_grabbed(display, keyboard)) return;
    apply(rules_.grab_lost());
  }

  void ungrab() {
    GdkWindow* window = gtk_widget_get_window(toplevel_.get());
    if (!window) return;
    gdk_seat_ungrab(gdk_display_get_default_seat(gdk_window_get_display(window)));
  }

  // The page gets the releases of keys that went down while it held the
  // keyboard, so none stays down on the remote side.
  void release_to_page(const std::vector<CapturedKey>& held) {
    GdkWindow* window = gtk_widget_get_window(toplevel_.get());
    if (held.empty() || !window) return;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    for (const CapturedKey& key : held) {
      GdkEvent* event = gdk_event_new(GDK_KEY_RELEASE);
      event->key.window = GDK_WINDOW(g_object_ref(window));
      event->key.send_event = TRUE;
      event->key.time = GDK_CURRENT_TIME;
      event->key.keyval = key.symbol;
      event->key.hardware_keycode = static_cast<guint16>(key.code);
      event->key.is_modifier = key.role != KeyRole::Other;
      if (seat) gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
      gtk_widget_event(GTK_WIDGET(view_.get()), event);
      gdk_event_free(event);
    }
    g_debug("window %s: %zu held key(s) released to the page", label_.c_str(), held.size());
  }

  // What the notice shows now (see CaptureNotice), at the top of the page.
  void draw_notice(CaptureNoticeShown shown) {
    if (shown == CaptureNoticeShown::None) {
      if (!notice_label_ || !gtk_widget_get_visible(notice_label_.get())) return;
      gtk_widget_hide(notice_label_.get());
      g_debug("window %s: release notice hidden", label_.c_str());
      return;
    }
    if (!notice_label_) {
      GtkWidget* overlay = gtk_widget_get_parent(GTK_WIDGET(view_.get()));
      if (!overlay || !GTK_IS_OVERLAY(overlay)) return;
      style_once();
      GtkWidget* label = gtk_label_new(nullptr);
      gtk_widget_set_name(label, NOTICE_NAME);
      gtk_widget_set_halign(label, GTK_ALIGN_CENTER);
      gtk_widget_set_valign(label, GTK_ALIGN_START);
      gtk_widget_set_margin_top(label, 16);
      gtk_widget_set_can_focus(label, FALSE);
      gtk_widget_set_no_show_all(label, TRUE);
      gtk_overlay_add_overlay(GTK_OVERLAY(overlay), label);
      // Clicks go through to the page.
      gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), label, TRUE);
      if (AtkObject* accessible = gtk_widget_get_accessible(label)) atk_object_set_role(accessible, ATK_ROLE_NOTIFICATION);
      notice_label_ = GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref(label)));
    }
    const bool brief = shown == CaptureNoticeShown::Capture;
    gtk_label_set_text(GTK_LABEL(notice_label_.get()), std::string(brief ? CAPTURE_NOTICE : GRAB_LOST_NOTICE).c_str());
    gtk_widget_show(notice_label_.get());
    if (!brief) {
      g_debug("window %s: grab-lost notice shown", label_.c_str());
      return;
    }
    // Seen at a glance; heard only when said: what goes where, and the way
    // back.
    announce_to_screen_reader(notice_label_.get(), accessible::capture_announcement());
    g_debug("window %s: release notice shown", label_.c_str());
  }

  static WindowCapture& of(gpointer data) { return *static_cast<WindowCapture*>(data); }

  // The window manager's word first: on X11 the grab's own focus changes
  // and those while it holds mislead (see active_window.hpp).
  static gboolean on_focus(GtkWidget* widget, GdkEventFocus* event, gpointer data) {
    const bool focused = wm_active(gtk_widget_get_window(widget)).value_or(event->in != FALSE);
    of(data).apply(of(data).rules_.focus(focused));
    of(data).check_grab();
    return FALSE;
  }
  static void on_active_changed(gpointer data) {
    if (const auto active = wm_active(gtk_widget_get_window(of(data).toplevel_.get())))
      of(data).apply(of(data).rules_.focus(*active));
    of(data).check_grab();
  }
  static gboolean on_hidden(GtkWidget*, GdkEvent*, gpointer data) {
    of(data).check_grab();
    return FALSE;
  }
  static gboolean on_visibility(GtkWidget*, GdkEventVisibility*, gpointer data) {
    of(data).check_grab();
    return FALSE;
  }
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
      of(data).apply(of(data).rules_.minimised((event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0));
    return FALSE;
  }
  // Another client's grab, a menu of the page, the window unmapped.
  static gboolean on_grab_broken(GtkWidget*, GdkEventGrabBroken* event, gpointer data) {
    if (event->keyboard && !event->implicit) of(data).apply(of(data).rules_.grab_lost());
    return FALSE;
  }
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    // Releases this window sent itself are not the user's.
    if (event->send_event) return FALSE;
    WindowCapture& self = of(data);
    // A key press the page left unhandled comes round again from the web
    // view, after later keys (a release of the same key, even): only what
    // is newer than the newest key seen is news. The server's clock wraps.
    if (self.key_time_known_ && static_cast<gint32>(event->time - self.last_key_time_) < 0) return FALSE;
    self.key_time_known_ = true;
    self.last_key_time_ = event->time;
    const CapturedKey key{event->hardware_keycode, event->keyval, role_of(event->keyval)};
    self.apply(self.rules_.key(key, event->type == GDK_KEY_PRESS));
    return FALSE;
  }
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->type == GDK_BUTTON_PRESS) of(data).apply(of(data).rules_.page_clicked());
    return FALSE;
  }
  static gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    of(data).dialog_opened(G_OBJECT(request), {"cancelled", "authenticated"});
    return FALSE;
  }
  static gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
    of(data).dialog_opened(G_OBJECT(request), {});
    return FALSE;
  }

  GObjectPtr<GtkWidget> toplevel_;
  GObjectPtr<WebKitWebView> view_;
  std::string label_;
  KeyboardCapture rules_;
  GObjectPtr<GtkWidget> notice_label_;
  CaptureNotice notice_;
  // The time of the newest key event the window had.
  guint32 last_key_time_ = 0;
  bool key_time_known_ = false;
  // False once this is gone, for dialogs that end later.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

void WindowCaptureDeleter::operator()(WindowCapture* capture) const noexcept { delete capture; }

WindowCapturePtr watch_keyboard_capture(GtkWidget* toplevel, WebKitWebView* view, const std::string& label,
                                        Clock& clock) {
  if (!may_capture_keyboard(label)) return nullptr;
  WindowCapturePtr capture(new WindowCapture(toplevel, view, label, clock));
  capture->connect();
  return capture;
}

void capture_server_page(WindowCapture& capture, bool server) { capture.server_page(server); }

void capture_presented(WindowCapture& capture) { capture.presented(); }
void capture_dialog(WindowCapture* capture, bool opened) {
  if (capture) capture->dialog(opened);
}

bool keyboard_captured(const WindowCapture* capture) { return capture && capture->captured(); }

// ---- the verdict on the window's page -----------------------------------------

void GtkBackend::judge_capture(Window& window) {
  if (!window.capture) return;
  const Document* current = document(window);
  if (!current || current->trust == DocumentTrust::Pending) {
    // Free until the verdict says it is the server's page.
    capture_server_page(*window.capture, false);
    if (current)
      events_->when_judged(window.label, [this, label = window.label](DocumentTrust) {
        if (Window* w = find(label); w && document(*w) && document(*w)->trust != DocumentTrust::Pending)
          judge_capture(*w);
      });
    return;
  }
  const gchar* shown = webkit_web_view_get_uri(window.view);
  capture_server_page(*window.capture, server_document_showing(current, shown ? shown : ""));
}

}  // namespace shell::gtk
