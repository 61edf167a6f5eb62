#define G_LOG_DOMAIN "qx-shell"

// What a window offers its page besides the bridge, as a browser would:
// fullscreen (the page's requestFullscreen, F11), zoom (Ctrl + plus, minus,
// 0; kept per window label), reload and history keys (F5, Ctrl+R, Alt+Left
// and Alt+Right, the mouse's back and forward buttons), find (Ctrl+F) and
// print (Ctrl+P), the clipboard for the server's pages, and child windows
// for the server's sign-in pop-ups; the Super keys as the page's Meta
// modifier. Keys the page leaves unused find their way back to the view
// whatever took the focus meanwhile.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "browser_key.hpp"
#include "downloads.hpp"
#include "gtk_backend.hpp"
#include "page_recovery.hpp"
#include "shell_backend/dom_keys.hpp"
#include "shell_backend/page_capabilities.hpp"
#include "shell_backend/page_dialogs.hpp"
#include "shell_backend/page_key_returns.hpp"
#include "shell_backend/page_requests.hpp"
#include "shell_backend/problem_log.hpp"
#include "window_parts.hpp"
#include "window_record.hpp"

namespace shell::gtk {

namespace {

// Script of the shell's own run in a world of its own, so that the page's
// replacements of document.exitFullscreen do not apply.
constexpr char SHELL_WORLD[] = "qxrd-shell";

PageKeyPress press_of(const GdkEventKey* event) {
  return {event->time, event->hardware_keycode, event->keyval};
}

}  // namespace

struct PageFeatureCallbacks {
  static GtkBackend::Window& of(gpointer data) { return *static_cast<GtkBackend::Window*>(data); }

  // Each key press the view gets goes to the page, or is one coming back
  // from it (see PageKeyReturns).
  static gboolean on_view_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    of(data).key_returns.at_view(press_of(event));
    return FALSE;
  }
  // The Super keys are the page's Meta modifier, as in a browser: the
  // engine reads it from the event's state (see dom_keys.hpp). Keyboard
  // events in every window, captured or not.
  static gboolean on_view_meta(GtkWidget* view, GdkEventKey* event, gpointer) {
    auto state = static_cast<GdkModifierType>(event->state);
    gdk_keymap_add_virtual_modifiers(gdk_keymap_get_for_display(gtk_widget_get_display(view)), &state);
    const bool meta = dom_meta_held(event->keyval, event->type == GDK_KEY_PRESS, (state & GDK_SUPER_MASK) != 0);
    if (meta)
      event->state = static_cast<GdkModifierType>(event->state | GDK_META_MASK);
    else
      event->state = static_cast<GdkModifierType>(event->state & ~static_cast<guint>(GDK_META_MASK));
    return FALSE;
  }
  // Before the window's own keys: a press the page left unused, coming back
  // while another widget has the focus (the find bar took it), is the
  // view's; the view then takes the next key for the page again.
  static gboolean on_returning_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    GtkBackend::Window& window = of(data);
    GtkWidget* view = GTK_WIDGET(window.view);
    if (!window.key_returns.misses_view(press_of(event), gtk_widget_is_focus(view) != FALSE)) return FALSE;
    g_debug("window %s: a key the page left unused went back to it", window.label.c_str());
    gtk_widget_event(view, reinterpret_cast<GdkEvent*>(event));
    return TRUE;
  }

  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    GtkBackend::Window& window = of(data);
    // A press the page hands back unused is the same press again.
    if (!window.key_returns.returning(press_of(event))) window.asks.input();
    const guint modifiers =
        static_cast<guint>(event->state) & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
    const KeyModifiers held{
        .control = (modifiers & GDK_CONTROL_MASK) != 0,
        .shift = (modifiers & GDK_SHIFT_MASK) != 0,
        .alt = (modifiers & GDK_MOD1_MASK) != 0,
        .other = (modifiers & ~static_cast<guint>(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK)) != 0};
    const BrowserKey key = browser_key(event->keyval);
    // A captured keyboard gives the browser's keys to the page (the remote
    // machine's own reload, find, print); F11 and zoom stay the window's.
    if (const BrowserAction action = browser_key_action(key, held);
        action != BrowserAction::None && !keyboard_captured(window.capture.get())) {
      window.app->browser_action(window, action);
      return TRUE;
    }
    switch (window_key_action(key, held)) {
      case WindowKeyAction::None: return FALSE;
      case WindowKeyAction::Fullscreen: window.app->toggle_fullscreen(window); return TRUE;
      case WindowKeyAction::ZoomIn: window.app->zoom(window, ZoomStep::In); return TRUE;
      case WindowKeyAction::ZoomOut: window.app->zoom(window, ZoomStep::Out); return TRUE;
      case WindowKeyAction::ZoomReset: window.app->zoom(window, ZoomStep::Reset); return TRUE;
    }
    return FALSE;
  }

  // The mouse's back and forward buttons, before the page sees them.
  static gboolean on_history_button(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->type != GDK_BUTTON_PRESS) return FALSE;
    const BrowserAction action = browser_button_action(event->button);
    if (action == BrowserAction::None) return FALSE;
    of(data).app->browser_action(of(data), action);
    return TRUE;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    of(data).fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
  }

  static gboolean on_button(GtkWidget*, GdkEventButton*, gpointer data) {
    of(data).asks.input();
    return FALSE;
  }

  // WebKit's own handlers make the toplevel fullscreen and back, and leave
  // on Escape; the window only keeps count, for F11. Only the server's
  // pages (and the application's own) may take the screen.
  static gboolean on_enter_fullscreen(WebKitWebView* view, gpointer data) {
    GtkBackend::Window& window = of(data);
    const gchar* shown = webkit_web_view_get_uri(view);
    if (!may_take_screen(window.app->document(window), shown ? shown : "")) {
      log_problem(refused_screen_text(shown ? shown : ""));
      // The window stays as it is; the page's element leaves the state
      // WebKit put it in, so the page knows.
      webkit_web_view_evaluate_javascript(view, "document.exitFullscreen()", -1, SHELL_WORLD, nullptr, nullptr,
                                          nullptr, nullptr);
      return TRUE;
    }
    window.element_fullscreen = true;
    return FALSE;
  }
  static gboolean on_leave_fullscreen(WebKitWebView*, gpointer data) {
    of(data).element_fullscreen = false;
    return FALSE;
  }

  // The request does not say which frame asks: the top document says so
  // itself just before (see TOP_CLIPBOARD_SCRIPT), and that word is good
  // for this one request.
  static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    if (!WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return FALSE;
    GtkBackend::Window& window = of(data);
    const gchar* shown = webkit_web_view_get_uri(view);
    const Document* top = window.app->document(window);
    const std::uint64_t asked = std::exchange(window.clipboard_asked, 0);
    const ClipboardAsker asker =
        top && asked != 0 && top->id == asked ? ClipboardAsker::TopDocument : ClipboardAsker::Unknown;
    if (!may_read_clipboard(top, shown ? shown : "", asker)) {
      g_debug("window %s: refused a clipboard read (%s)", window.label.c_str(),
              asker == ClipboardAsker::TopDocument ? "not the server's page" : "the asker is not known");
      // WebKit's default: refused, nothing is read.
      return FALSE;
    }
    webkit_permission_request_allow(request);
    return TRUE;
  }

  // A server window's top document gives way to a page of another origin
  // only at the server's word, never when a page of another window (a
  // pop-up's) or frame could have asked (see ReplacementWatch).
  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                            gpointer data) {
    GtkBackend::Window& window = of(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const gchar* target = request ? webkit_uri_request_get_uri(request) : nullptr;
      window.replacement.navigation(target ? target : "",
                                    navigation_kind(webkit_navigation_action_get_navigation_type(action)),
                                    webkit_navigation_action_is_redirect(action) != FALSE);
      return FALSE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    const gchar* raw_target = response ? webkit_uri_response_get_uri(response) : nullptr;
    const std::string target = raw_target ? raw_target : "";
    // A pop-up's page tells its opener before it can run a line of script.
    window.app->popup_shows(window, target);
    const Document* current = window.app->document(window);
    const ReplacementEvidence evidence =
        window.replacement.evidence(current, target, in_view_history(window.view, target.c_str()));
    if (may_replace_top_document(current, target, evidence)) return FALSE;
    webkit_policy_decision_ignore(decision);
    window.app->replacement_refused(window, target, evidence);
    return TRUE;
  }

  // HTTP authentication: WebKit's sign-in dialog, which names the host, for
  // the origin the window shows only; a frame or resource of another site
  // inside the page is refused without a word to the user.
  static gboolean on_authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, gpointer) {
    const gchar* shown = webkit_web_view_get_uri(view);
    std::string asking;
    if (WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request)) {
      gchar* text = webkit_security_origin_to_string(origin);
      asking = text ? text : "";
      g_free(text);
      webkit_security_origin_unref(origin);
    }
    if (may_ask_for_password(shown ? shown : "", asking, webkit_authentication_request_is_for_proxy(request) != FALSE))
      return FALSE;
    log_problem(refused_password_text(asking, shown ? shown : ""));
    webkit_authentication_request_cancel(request);
    return TRUE;
  }

  static void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
    const gchar* title = webkit_web_view_get_title(view);
    const gchar* uri = webkit_web_view_get_uri(view);
    gtk_window_set_title(GTK_WINDOW(of(data).window), page_window_title(title ? title : "", uri ? uri : "").c_str());
  }

  static void on_ready_to_show(WebKitWebView* view, gpointer data) {
    GtkBackend::Window& window = of(data);
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
    GdkRectangle area{0, 0, 1920, 1080};
    if (GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default()))
      gdk_monitor_get_workarea(monitor, &area);
    const PopupSize size = popup_size({geometry.width, geometry.height}, {area.width, area.height});
    gtk_window_set_default_size(GTK_WINDOW(window.window), size.width, size.height);
    gtk_window_set_position(GTK_WINDOW(window.window), GTK_WIN_POS_CENTER);
    gtk_widget_show_all(window.window);
    gtk_window_present(GTK_WINDOW(window.window));
  }

  // window.close() of a window that a script opened.
  static void on_close(WebKitWebView*, gpointer data) { gtk_widget_destroy(of(data).window); }
};

void GtkBackend::add_page_features(Window& window) {
  gtk_widget_add_events(window.window, GDK_KEY_PRESS_MASK);
  // The toplevel's handlers run before the focused web view sees the key;
  // a press coming back from the page is sorted out first.
  g_signal_connect(window.window, "key-press-event", G_CALLBACK(PageFeatureCallbacks::on_returning_key), &window);
  g_signal_connect(window.window, "key-press-event", G_CALLBACK(PageFeatureCallbacks::on_key), &window);
  // F6 between the window's parts; the page's when the keyboard is captured.
  add_part_cycling(window.window, GTK_WIDGET(window.view),
                   [&window] { return keyboard_captured(window.capture.get()); });
  g_signal_connect(window.view, "key-press-event", G_CALLBACK(PageFeatureCallbacks::on_view_key), &window);
  g_signal_connect(window.view, "key-press-event", G_CALLBACK(PageFeatureCallbacks::on_view_meta), &window);
  g_signal_connect(window.view, "key-release-event", G_CALLBACK(PageFeatureCallbacks::on_view_meta), &window);
  g_signal_connect(window.window, "window-state-event", G_CALLBACK(PageFeatureCallbacks::on_window_state), &window);
  g_signal_connect(window.view, "enter-fullscreen", G_CALLBACK(PageFeatureCallbacks::on_enter_fullscreen), &window);
  g_signal_connect(window.view, "leave-fullscreen", G_CALLBACK(PageFeatureCallbacks::on_leave_fullscreen), &window);
  g_signal_connect(window.view, "button-press-event", G_CALLBACK(PageFeatureCallbacks::on_history_button), &window);
  g_signal_connect(window.view, "permission-request", G_CALLBACK(PageFeatureCallbacks::on_permission), &window);
  g_signal_connect(window.view, "button-press-event", G_CALLBACK(PageFeatureCallbacks::on_button), &window);
  g_signal_connect(window.view, "decide-policy", G_CALLBACK(PageFeatureCallbacks::on_policy), &window);
  g_signal_connect(window.view, "authenticate", G_CALLBACK(PageFeatureCallbacks::on_authenticate), &window);
  // The web view keeps its zoom across navigations; a new window of the
  // label starts with the label's.
  webkit_web_view_set_zoom_level(window.view, zoom_.level(window.label));
}

void GtkBackend::zoom(Window& window, ZoomStep step) {
  webkit_web_view_set_zoom_level(window.view, zoom_.step(window.label, step));
}

void GtkBackend::browser_action(Window& window, BrowserAction action) {
  switch (action) {
    case BrowserAction::Reload:
      webkit_web_view_reload(window.view);
      break;
    case BrowserAction::ReloadBypassCache:
      webkit_web_view_reload_bypass_cache(window.view);
      break;
    case BrowserAction::Back:
      if (webkit_web_view_can_go_back(window.view)) webkit_web_view_go_back(window.view);
      break;
    case BrowserAction::Forward:
      if (webkit_web_view_can_go_forward(window.view)) webkit_web_view_go_forward(window.view);
      break;
    case BrowserAction::Find:
      find_in_page(window);
      break;
    case BrowserAction::Print:
      print_page(window, nullptr);
      break;
    case BrowserAction::None:
      break;
  }
}

void GtkBackend::toggle_fullscreen(Window& window) {
  if (window.element_fullscreen) {
    // The page's element leaves the screen the way Escape makes it.
    webkit_web_view_evaluate_javascript(window.view, "document.exitFullscreen()", -1, SHELL_WORLD, nullptr, nullptr,
                                        nullptr, nullptr);
  } else if (window.fullscreen) {
    gtk_window_unfullscreen(GTK_WINDOW(window.window));
  } else {
    gtk_window_fullscreen(GTK_WINDOW(window.window));
  }
}

GtkWidget* GtkBackend::open_popup(Window& opener, WebKitNavigationAction* action) {
  if (events_->exiting() || !action) return nullptr;
  // Script's window.open only: links and forms aimed at a new window keep
  // their rule (the page-side script hands such links to the desktop; the
  // rest open nothing).
  const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
  if (type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED || type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
      type == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED)
    return nullptr;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const gchar* raw_target = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string target = raw_target ? raw_target : "";
  if (!popup_target_allowed(target)) return nullptr;
  // WebKit does not say which frame asks: the browser's rule, a click or
  // key press in the window, one window each, while the server's page is on
  // show. A request's Referer names nobody (noreferrer leaves it out).
  const gchar* shown = webkit_web_view_get_uri(opener.view);
  const RequestEvidence evidence{.asker = {},
                                 .navigation = navigation_kind(type),
                                 .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
                                 .response_url = target};
  if (opener.asks.popup(document(opener), shown ? shown : "", evidence) != Verdict::Allow) {
    log_refusal(opener.label, refused_popup_text(opener.label, target));
    // Shown in the window, with a way on for the user's own click.
    downloads_->blocked_window(opener.label, target,
                               [this, label = opener.label, target] { open_blocked_popup(label, target); });
    return nullptr;
  }
  Window* popup = make_popup(opener, target);
  if (!popup) return nullptr;
  // Its page has window.opener (one the user opened from a notice has not).
  popup->opener = opener.label;
  g_signal_connect(popup->view, "ready-to-show", G_CALLBACK(PageFeatureCallbacks::on_ready_to_show), popup);
  return GTK_WIDGET(popup->view);
}

GtkBackend::Window* GtkBackend::make_popup(Window& opener, const std::string& target) {
  const std::string label =
      popup_labels_.next([this](const std::string& l) { return find(l) != nullptr || events_->window_open(l); });
  // A window like any other for the core: its documents are judged, its
  // calls answered, and its end counted.
  if (!events_->window_opened(label)) return nullptr;
  // Same web process, settings and session as the opener: window.opener
  // and postMessage reach across, and the sign-in's cookies are the
  // opener's.
  GtkWidget* view = webkit_web_view_new_with_related_view(opener.view);
  Window& popup = add_window(label, WEBKIT_WEB_VIEW(view));
  // Until its page has a title of its own.
  gtk_window_set_title(GTK_WINDOW(popup.window), target.c_str());
  g_signal_connect(view, "notify::title", G_CALLBACK(PageFeatureCallbacks::on_title), &popup);
  g_signal_connect(view, "close", G_CALLBACK(PageFeatureCallbacks::on_close), &popup);
  recovery_->attach(GTK_WINDOW(popup.window), WEBKIT_WEB_VIEW(view), label, std::string());
  attach_transfers(popup);
  return &popup;
}

void GtkBackend::open_blocked_popup(const std::string& opener_label, const std::string& target) {
  Window* opener = find(opener_label);
  if (!opener || events_->exiting()) return;
  Window* popup = make_popup(*opener, target);
  if (!popup) return;
  g_debug("window %s: opened the blocked window at the user's word", opener_label.c_str());
  webkit_web_view_load_uri(popup->view, target.c_str());
  PageFeatureCallbacks::on_ready_to_show(popup->view, popup);
}

void GtkBackend::replacement_refused(Window& window, const std::string& target,
                                     const ReplacementEvidence& evidence) {
  log_refusal(window.label, refused_replacement_text(window.label, target, evidence));
  // The user may still go there, with a click of their own.
  downloads_->blocked_page(window.label, target, [this, label = window.label, target] {
    if (!find(label) || events_->exiting()) return;
    g_debug("window %s: opened the blocked page at the user's word", label.c_str());
    // The application's load, as the window's own.
    recovery_->controller().load(label, target);
  });
}

void GtkBackend::popup_shows(Window& popup, std::string_view url) {
  Window* opener = popup.opener.empty() ? nullptr : find(popup.opener);
  const Document* top = opener ? document(*opener) : nullptr;
  // An empty document has the origin of the page that opened it.
  if (!top || url.empty() || url == "about:blank") return;
  if (opener->replacement.popup_page(popup.label, !of_document(*top, url)))
    g_debug("window %s: its pop-up %s shows a page of another origin", opener->label.c_str(), popup.label.c_str());
}

void GtkBackend::log_refusal(const std::string& label, std::string text) {
  for (const std::string& line : refusals_.refused(label, std::move(text), now()))
    log_problem(line);
}

}  // namespace shell::gtk
