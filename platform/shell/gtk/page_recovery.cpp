// Turns WebKit and GTK signals into calls on the PageRecovery controller, and carries out the
// orders the controller gives back. attach() builds the widgets of one window and hangs a Views
// record on its web view. Signal handlers start from that record, while the RecoveryActions
// overrides start from a label and look the same record up in views_. A record can outlive the
// RecoveryViews that made it, so handlers ask it for the controller first and leave the event
// alone when there is none. An order for an unknown label does nothing.
#define G_LOG_DOMAIN "qx-shell"
#include "page_recovery.hpp"

#include <cstring>
#include <utility>

#include "browser_key.hpp"
#include "connecting_notice.hpp"
#include "engine_errors.hpp"
#include "load_progress.hpp"
#include "main_loop.hpp"
#include "shell_backend/page_requests.hpp"
#include "unresponsive_bar.hpp"

namespace shell::gtk {

// One window's record, shared by its signal handlers and the views_ map. The view owns it through
// its object data; the map holds a plain pointer. The owner pointer may dangle once the
// RecoveryViews is gone, so test controller() before following it.
struct RecoveryViews::Views {
  RecoveryViews* owner = nullptr;
  std::weak_ptr<int> alive;  // the owner's
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* bar = nullptr;
  GtkProgressBar* progress = nullptr;
  ConnectingNotice notice;
  // Both flags start false, so a window counts as not visible until its first map event.
  bool mapped = false;
  bool iconified = false;

  // The controller while its owner lives.
  PageRecovery* controller() const { return alive.expired() ? nullptr : &owner->controller_; }
};

namespace {

const char* const VIEWS_KEY = "qx-recovery-views";
using Views = RecoveryViews::Views;

Views* of(gpointer data) { return static_cast<Views*>(data); }
// The result points into a string the view owns, so copy it before keeping it past the current
// handler. A view without an address gives an empty string.
std::string_view uri_of(WebKitWebView* view) {
  const gchar* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  PageRecovery* c = of(data)->controller();
  if (!c) return;
  switch (event) {
    case WEBKIT_LOAD_STARTED: c->load_step(of(data)->label, LoadStep::Started, uri_of(view)); break;
    case WEBKIT_LOAD_REDIRECTED: c->load_step(of(data)->label, LoadStep::Redirected, uri_of(view)); break;
    case WEBKIT_LOAD_COMMITTED: c->load_step(of(data)->label, LoadStep::Committed, uri_of(view)); break;
    // WebKit also emits this after a failed load, so Finished alone does not mean that the page
    // arrived.
    case WEBKIT_LOAD_FINISHED: c->load_step(of(data)->label, LoadStep::Finished, uri_of(view)); break;
  }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  PageRecovery* c = of(data)->controller();
  if (!c) return FALSE;
  const std::string_view failed = uri ? uri : "";
  // Reported ahead of the sorting below, so the controller gets the Failed step for a cancelled
  // load as well as for a real failure.
  c->load_step(of(data)->label, LoadStep::Failed, failed);
  if (is_not_a_failure(error)) {
    if (is_cancelled(error)) {
      g_debug("window %s: the load of %s was cancelled", of(data)->label.c_str(), cut_address(failed).c_str());
      c->load_cancelled(of(data)->label, failed);
    }
    // Taken, so that the engine never puts a text page of its own
    // ("Operation was cancelled") in place of the window's page.
    return TRUE;
  }
  // The controller decides who handles the failure: TRUE keeps WebKit's stock error page away,
  // FALSE lets WebKit show it.
  return c->load_failed(of(data)->label, failed, load_error_kind(error), error->message ? error->message : "")
             ? TRUE
             : FALSE;
}

gboolean on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate* presented, GTlsCertificateFlags errors,
                       gpointer data) {
  PageRecovery* c = of(data)->controller();
  if (!c) return FALSE;
  const std::string_view failed = uri ? uri : "";
  c->load_step(of(data)->label, LoadStep::Failed, failed);
  // The facts describe what is wrong with the certificate. The PEM text carries the certificate
  // itself, in the form allow_certificate() and same_certificate() take.
  c->tls_failed(of(data)->label, failed, certificate_facts(presented, errors), certificate_pem(presented));
  return TRUE;
}

// Watches policy decisions and overrules only navigations to the shell's own action address.
// Returning FALSE elsewhere leaves the decision to WebKit's default, so the reports to the
// controller do not change what loads.
gboolean on_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                   gpointer data) {
  Views* self = of(data);
  PageRecovery* c = self->controller();
  if (!c) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // The top document's answer has begun to arrive: it is never cut short.
    if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
      const gchar* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      c->load_step(self->label, LoadStep::Responded, uri ? uri : "");
    }
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const gchar* target = webkit_uri_request_get_uri(request);
  if (target && is_own_page(target, ACTION_PATH)) {
    // Never loaded, whoever asks.
    webkit_policy_decision_ignore(decision);
    // Read now, because the action belongs to the decision and the posted task runs after this
    // handler has returned.
    const Gesture gesture = webkit_navigation_action_is_user_gesture(action) ? Gesture::Yes : Gesture::No;
    if (auto asked = failure_request(target)) g_debug("window %s: the page asks to %s", self->label.c_str(), asked->what.c_str());
    // Acted on from the main loop, once the engine is done with the ignored
    // navigation: a load begun inside its decision was now and then dropped
    // along with it (the page asked, and nothing loaded).
    post_to_main([alive = self->alive, owner = self->owner, label = self->label, target = std::string(target),
                  current = std::string(uri_of(view)), gesture] {
      // The task may run after the window or the whole RecoveryViews has gone. It therefore holds
      // copies of the strings and the weak pointer, not the record, and checks the pointer before
      // using the owner. The current address is the one shown when the page asked.
      if (!alive.expired()) owner->controller().failure_action(label, target, current, gesture);
    });
    return TRUE;
  }
  ReplacementEvidence evidence = self->owner->outsiders(self->label);
  // Both tests must hold: WebKit calls it a back or forward step, and the target is in this view's
  // own history. A back or forward navigation to an address missing from the list is reported as
  // false.
  evidence.history_step = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD &&
                          in_view_history(view, target);
  c->navigation_asked(self->label, self->owner->current_document(self->label), target ? target : "", evidence,
                      webkit_navigation_action_is_redirect(action) != FALSE);
  return FALSE;
}

void on_uri(WebKitWebView* view, GParamSpec*, gpointer data) {
  if (PageRecovery* c = of(data)->controller()) c->uri_changed(of(data)->label, uri_of(view));
}

void on_load_progress(WebKitWebView* view, GParamSpec*, gpointer data) {
  GtkProgressBar* bar = of(data)->progress;
  // Progress only updates a bar that is already visible. Whether it appears is decided through
  // show_loading(), so a progress signal must not bring it up by itself.
  if (webkit_web_view_is_loading(view) && gtk_widget_get_visible(GTK_WIDGET(bar)))
    show_load_progress(bar, webkit_web_view_get_estimated_load_progress(view));
}

// Runs for a crash and also when end_web_process() ended the process, since WebKit emits the
// signal for both. The reason is not passed on.
void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  // A window that is closing takes its web process along.
  if (gtk_widget_in_destruction(GTK_WIDGET(view))) return;
  if (PageRecovery* c = of(data)->controller()) c->web_process_ended(of(data)->label);
}

void on_responsive(WebKitWebView* view, GParamSpec*, gpointer data) {
  if (PageRecovery* c = of(data)->controller())
    c->responsiveness_changed(of(data)->label, webkit_web_view_get_is_web_process_responsive(view) != FALSE);
}

// The window's own signals: connected with the view as their data, so they
// end with it.
Views* views_of(gpointer view) { return static_cast<Views*>(g_object_get_data(G_OBJECT(view), VIEWS_KEY)); }

gboolean on_window_key(GtkWidget*, GdkEventKey* event, gpointer view) {
  Views* self = views_of(view);
  if (PageRecovery* c = self ? self->controller() : nullptr)
    c->key_pressed(self->label, browser_key(event->keyval), event->is_modifier != 0);
  // FALSE lets the key travel on to the focused widget; the handler only listens.
  return FALSE;
}

gboolean on_window_focus(GtkWidget*, GdkEventFocus*, gpointer view) {
  Views* self = views_of(view);
  if (PageRecovery* c = self ? self->controller() : nullptr) c->focus_gained(self->label);
  return FALSE;
}

// A click is the user in the window (a window a link brought forward).
gboolean on_view_click(GtkWidget*, GdkEventButton* event, gpointer data) {
  PageRecovery* c = of(data)->controller();
  // GDK reports a double click as two plain presses plus a GDK_2BUTTON_PRESS event. Testing the
  // type leaves that extra event out.
  if (c && event->type == GDK_BUTTON_PRESS) c->page_clicked(of(data)->label);
  return FALSE;
}

// A window is visible when it is mapped and not iconified. For example, a map event gives true and
// false, so visible; iconifying it then gives true and true, so not visible.
void report_visibility(Views* self) {
  if (PageRecovery* c = self ? self->controller() : nullptr)
    c->visibility_changed(self->label, self->mapped && !self->iconified);
}

gboolean on_window_map(GtkWidget*, GdkEvent* event, gpointer view) {
  Views* self = views_of(view);
  if (!self) return FALSE;
  // Serves both map-event and unmap-event, so the event type tells which one came.
  self->mapped = event->type == GDK_MAP;
  report_visibility(self);
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer view) {
  Views* self = views_of(view);
  if (!self) return FALSE;
  self->iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  report_visibility(self);
  return FALSE;
}

void on_network(GNetworkMonitor*, gboolean available, gpointer data) {
  static_cast<RecoveryViews*>(data)->controller().network_changed(available != FALSE);
}

}  // namespace

// The network handler is connected in the body, when controller_ is already built, because
// on_network() calls straight into it.
RecoveryViews::RecoveryViews(WebKitWebContext* context, const CertificateExceptions* store, Clock& clock,
                             PageRecovery::Runner spawn, CurrentDocument current)
    : context_(context),
      current_(std::move(current)),
      controller_(*this, clock, std::move(spawn), [](PageRecovery::Task task) { post_to_main(std::move(task)); },
                  store) {
  monitor_ = g_network_monitor_get_default();
  network_handler_ = g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_network), this);
}

RecoveryViews::~RecoveryViews() {
  // The monitor is a process-wide singleton that outlives this object, and its handler holds a
  // bare pointer to it. Left connected, the next network change would call into freed memory.
  if (network_handler_) g_signal_handler_disconnect(monitor_, network_handler_);
}

// The window must not have a child yet, as a GtkWindow holds just one. The signals are connected
// and the record is registered before window_added(), so the first load is already observed.
void RecoveryViews::attach(GtkWindow* window, WebKitWebView* view, std::string_view label, std::string uri) {
  auto* self = new Views();
  self->owner = this;
  self->alive = alive_;
  self->label = std::string(label);
  self->window = window;
  self->view = view;
  self->bar = make_unresponsive_bar([self](BarChoice choice) {
    if (PageRecovery* c = self->controller()) c->bar_choice(self->label, choice);
  });
  const LoadProgress progress = make_load_progress(GTK_WIDGET(view));
  self->progress = progress.bar;
  self->notice = add_connecting_notice(GTK_OVERLAY(progress.overlay), [self] {
    if (PageRecovery* c = self->controller()) c->connecting_stopped(self->label);
  });

  // The bar is packed without expanding and takes only its own height; the overlay with the view
  // gets all the remaining space.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), self->bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), progress.overlay, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);

  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), self);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), self);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), self);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_policy), self);
  g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri), self);
  g_signal_connect(view, "notify::estimated-load-progress", G_CALLBACK(on_load_progress), self);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), self);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive), self);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_view_click), self);
  // Typing and a return to the window restart the certificate page's moment.
  g_signal_connect_object(window, "key-press-event", G_CALLBACK(on_window_key), view, GConnectFlags{});
  g_signal_connect_object(window, "focus-in-event", G_CALLBACK(on_window_focus), view, GConnectFlags{});
  g_signal_connect_object(window, "map-event", G_CALLBACK(on_window_map), view, GConnectFlags{});
  g_signal_connect_object(window, "unmap-event", G_CALLBACK(on_window_map), view, GConnectFlags{});
  g_signal_connect_object(window, "window-state-event", G_CALLBACK(on_window_state), view, GConnectFlags{});
  // The part lives exactly as long as the view.
  g_object_set_data_full(G_OBJECT(view), VIEWS_KEY, self, [](gpointer data) {
    // Runs while the view is being finalized, so nothing here may use the view. With the owner
    // already gone, only the record is freed.
    Views* gone = of(data);
    if (PageRecovery* c = gone->controller()) {
      // Erased before window_removed(), so that an order the controller gives during that call
      // finds no record instead of a dying view.
      gone->owner->views_.erase(gone->label);
      c->window_removed(gone->label);
    }
    delete gone;
  });
  // Must come before window_added(): if the controller orders a load at once, load() has to find
  // the label.
  views_.insert_or_assign(self->label, self);
  controller_.window_added(self->label, std::move(uri));
}

// Null for an unknown label, which callers must check. The map's transparent comparison allows the
// lookup without building a std::string.
RecoveryViews::Views* RecoveryViews::find(std::string_view label) const {
  const auto it = views_.find(label);
  return it == views_.end() ? nullptr : it->second;
}

void RecoveryViews::load(std::string_view label, const std::string& uri) {
  Views* v = find(label);
  if (!v) return;
  // For the debug log: every load recovery starts (a retry, a page, a
  // certificate now allowed), so a load that never shows can be told from
  // one never asked for.
  g_debug("window %s: recovery loads %s", v->label.c_str(), cut_address(uri).c_str());
  // Empty until set_outsiders() has been called, hence the test. It is called before the load
  // starts, so the load is known as the application's own by the time its navigation is judged.
  if (app_load_) app_load_(label, uri);
  webkit_web_view_load_uri(v->view, uri.c_str());
}

void RecoveryViews::stop_loading(std::string_view label) {
  if (Views* v = find(label)) webkit_web_view_stop_loading(v->view);
}

void RecoveryViews::end_web_process(std::string_view label) {
  if (Views* v = find(label)) webkit_web_view_terminate_web_process(v->view);
}

void RecoveryViews::show_not_responding(std::string_view label, bool shown) {
  Views* v = find(label);
  if (!v) return;
  if (!shown) {
    gtk_widget_hide(v->bar);
    return;
  }
  gtk_widget_show(v->bar);
  g_debug("window %s: the not-responding bar shows", v->label.c_str());
}

void RecoveryViews::show_loading(std::string_view label, bool shown) {
  Views* v = find(label);
  if (!v) return;
  if (shown) {
    // Starts from the current estimate, so a bar that appears midway through a load does not wait
    // for the next progress signal.
    show_load_progress(v->progress, webkit_web_view_get_estimated_load_progress(v->view));
  } else {
    hide_load_progress(v->progress);
  }
}

// A host shows the notice and an empty optional hides it.
void RecoveryViews::show_connecting(std::string_view label, std::optional<std::string> host) {
  Views* v = find(label);
  if (!v) return;
  if (host) {
    // The keyboard goes to Stop only from the page it covers.
    const bool take_focus = gtk_widget_has_focus(GTK_WIDGET(v->view)) != FALSE;
    show_connecting_notice(v->notice, *host, take_focus);
    g_debug("window %s: the connecting notice shows for %s", v->label.c_str(), host->c_str());
    return;
  }
  // Read before hiding, because a hidden widget loses the focus. The keyboard returns to the page
  // only if Stop had it, so focus elsewhere is not stolen.
  const bool had_focus = gtk_widget_has_focus(v->notice.stop) != FALSE;
  hide_connecting_notice(v->notice);
  if (had_focus) gtk_widget_grab_focus(GTK_WIDGET(v->view));
}

void RecoveryViews::focus_page(std::string_view label) {
  if (Views* v = find(label)) gtk_widget_grab_focus(GTK_WIDGET(v->view));
}

// The allowance covers this host in the whole web context, not one window, and loads nothing by
// itself. Text that does not parse as a certificate allows nothing.
void RecoveryViews::allow_certificate(const std::string& host, const std::string& certificate) {
  if (auto parsed = certificate_from_pem(certificate))
    webkit_web_context_allow_tls_certificate_for_host(context_, parsed.get(), host.c_str());
}

// Compares the parsed certificates rather than their text, so differences in PEM layout do not
// matter. If either fails to parse the answer is false, even for two equal strings.
bool RecoveryViews::same_certificate(const std::string& a, const std::string& b) {
  auto first = certificate_from_pem(a);
  auto second = certificate_from_pem(b);
  return first && second && g_tls_certificate_is_same(first.get(), second.get());
}

void RecoveryViews::presented_from_outside(GtkWindow* window) {
  for (const auto& [label, views] : views_) {
    // The controller knows windows by label, so the toplevel is matched against the records; a
    // window without one is ignored. This entry must stay in views_ during the call, since the
    // loop still stands on it.
    if (views->window == window) controller_.presented_from_outside(label, gtk_window_is_active(window) != FALSE);
  }
}

bool in_view_history(WebKitWebView* view, const char* uri) {
  if (!uri) return false;
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view);
  const auto at = [uri](gconstpointer item) {
    const gchar* shown = item ? webkit_back_forward_list_item_get_uri(WEBKIT_BACK_FORWARD_LIST_ITEM(item)) : nullptr;
    return shown && std::strcmp(shown, uri) == 0;
  };
  // The current item too: the step may already have moved it.
  bool found = at(webkit_back_forward_list_get_current_item(history));
  for (GList* (*list)(WebKitBackForwardList*) : {webkit_back_forward_list_get_back_list,
                                                webkit_back_forward_list_get_forward_list}) {
    GList* items = list(history);
    for (GList* it = items; it && !found; it = it->next) found = at(it->data);
    // The caller owns the list but not its items, so only the list is freed. This runs for both
    // lists, even when a match ended the search early.
    g_list_free(items);
  }
  return found;
}

}  // namespace shell::gtk
