#define G_LOG_DOMAIN "qx-shell"

#include "web_view_factory.hpp"

#include <utility>

#include "rendering_probe.hpp"

namespace shell::gtk {

namespace {

GObjectPtr<WebKitSettings> window_settings(Acceleration acceleration) {
  GObjectPtr<WebKitSettings> settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
#ifdef NDEBUG
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
#else
  webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
#endif
  webkit_settings_set_allow_file_access_from_file_urls(settings.get(), FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings.get(), FALSE);
  // Every window.open reaches open_popup, which opens one per click or key
  // press in a server window (as a browser's pop-up blocker does) and shows
  // the rest as blocked, with a way on: the engine's own blocker would
  // refuse them without a word.
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
  apply_rendering(settings.get(), acceleration);
  return settings;
}

// The spare's own handlers, connected with the factory as their data and
// let go of when a window takes it.
gboolean swallow_message(WebKitWebView*, WebKitUserMessage*, gpointer) {
  // Its empty first document announcing itself: no window's document.
  return TRUE;
}

}  // namespace

WebViewFactory::WebViewFactory(WebKitWebContext* context, Acceleration acceleration, Clock& clock)
    : context_(context),
      settings_(window_settings(acceleration)),
      keeper_(clock, [this] { make_spare(); }),
      self_(std::make_shared<WebViewFactory*>(this)) {}

WebViewFactory::~WebViewFactory() {
  *self_ = nullptr;
  stop();
}

GObjectPtr<WebKitWebView> WebViewFactory::fresh() const {
  // Every view shares one settings object: they are the same for all.
  return GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings_.get(), nullptr)));
}

WebViewFactory::Made WebViewFactory::for_window(std::string_view label) {
  if (keeper_.window_opening(label)) return {release_spare(), true};
  return {fresh(), false};
}

void WebViewFactory::page_loading(std::string_view label) { keeper_.page_loading(label); }

void WebViewFactory::page_settled(std::string_view label) { keeper_.page_settled(label); }

void WebViewFactory::window_gone(std::string_view label) { keeper_.window_gone(label); }

void WebViewFactory::stop() {
  keeper_.stop();
  if (spare_) {
    GObjectPtr<WebKitWebView> view = release_spare();
    gtk_widget_destroy(GTK_WIDGET(view.get()));
  }
}

GObjectPtr<WebKitWebView> WebViewFactory::release_spare() {
  GObjectPtr<WebKitWebView> view = std::move(spare_);
  if (view) g_signal_handlers_disconnect_by_data(view.get(), this);
  return view;
}

void WebViewFactory::make_spare() {
  spare_ = fresh();
  WebKitWebView* view = spare_.get();
  g_signal_connect(view, "user-message-received", G_CALLBACK(swallow_message), this);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* ended, WebKitWebProcessTerminationReason, gpointer data) {
                     static_cast<WebViewFactory*>(data)->spare_ended(ended);
                   }),
                   this);
  // A script in the empty first document starts the view's web process
  // (with its sandbox and the bridge's module) and adds nothing to its
  // history; a load of about:blank would.
  struct Asked {
    std::weak_ptr<WebViewFactory*> factory;
  };
  webkit_web_view_evaluate_javascript(
      view, "0", -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
        GErrorPtr error;
        GObjectPtr<JSCValue> value = GObjectPtr<JSCValue>::adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, GErrorOut(error)));
        const auto factory = asked->factory.lock();
        if (factory && *factory) (*factory)->spare_answered(WEBKIT_WEB_VIEW(source), static_cast<bool>(value));
      },
      new Asked{self_});
  g_debug("spare view: starting its web process");
}

void WebViewFactory::spare_answered(WebKitWebView* view, bool up) {
  // A spare that is gone (taken, dropped) answers too late to count.
  if (view != spare_.get()) return;
  if (!up) return spare_ended(view);
  keeper_.spare_ready();
  g_debug("spare view: ready");
}

void WebViewFactory::spare_ended(WebKitWebView* view) {
  if (view != spare_.get()) return;
  g_debug("spare view: its web process ended; another is made when the application is idle");
  // Not destroyed while its own signal runs: after it.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer held) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(static_cast<WebKitWebView*>(held)));
        return G_SOURCE_REMOVE;
      },
      release_spare().release(), g_object_unref);
  keeper_.spare_lost();
}

}  // namespace shell::gtk
