/*
 * Opens a link in the default browser if it uses https, or http to this machine. The handler gets
 * a weak reference to the view made at registration, filters the link through IsOpenableUrl and
 * starts an asynchronous launch, which OnLaunched answers later. A refused link and a failed
 * launch both answer false, while a missing "url" text is an error reply.
 */
#include "embedder/plugins/url_opener_plugin.h"

#include <gio/gio.h>

#include <memory>

#include "embedder/method_channel.h"
#include "embedder/plugin_channels.h"

namespace embedder::plugins {

bool IsOpenableUrl(const std::string& url) {
    g_autoptr(GUri) uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) {
        return false;
    }
    const gchar* host = g_uri_get_host(uri);
    if (host == nullptr || *host == '\0') {
        return false;
    }
    const gchar* scheme = g_uri_get_scheme(uri);
    if (g_ascii_strcasecmp(scheme, "https") == 0) {
        return true;
    }
    if (g_ascii_strcasecmp(scheme, "http") != 0) {
        return false;
    }
    // Plain http cannot be trusted across a network; only a server on this machine qualifies.
    if (g_ascii_strcasecmp(host, "localhost") == 0) {
        return true;
    }
    g_autoptr(GInetAddress) address = g_inet_address_new_from_string(host);
    return address != nullptr && g_inet_address_get_is_loopback(address);
}

namespace {

// Keeps the call alive until the launch finishes; OnLaunched owns and deletes it.
struct Launch {
    std::shared_ptr<MethodCall> call;
};

void OnLaunched(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
    g_autoptr(GError) error = nullptr;
    gboolean launched = g_app_info_launch_default_for_uri_finish(result, &error);
    if (!launched) {
        g_message("URL opener: no browser could be started: %s",
                  error != nullptr ? error->message : "unknown error");
    }
    // A gboolean is an int, so the comparison makes a real bool that is encoded as a boolean and
    // not as a number.
    launch->call->RespondSuccess(EncodableValue(launched == TRUE));
}

// The view only decides where the browser appears; a plug-in must not keep it alive.
using WeakView = std::shared_ptr<GWeakRef>;

// GObject records the address of a GWeakRef, so it must not move. It therefore lives on the heap,
// shared by the copies of the handler, and the last one clears it before freeing the memory.
WeakView WatchView(GtkWidget* view) {
    WeakView weak(new GWeakRef{}, [](GWeakRef* ref) {
        g_weak_ref_clear(ref);
        delete ref;
    });
    g_weak_ref_init(weak.get(), view);
    return weak;
}

void HandleCall(const WeakView& weak_view, const std::shared_ptr<MethodCall>& call) {
    if (call->method_name() != kUrlOpenerOpenUrl) {
        call->RespondNotImplemented();
        return;
    }
    std::optional<std::string> url = call->arguments().text_at("url");
    if (!url) {
        call->RespondError(kInvalidArguments, "\"url\" must be a text");
        return;
    }
    if (!IsOpenableUrl(*url)) {
        call->RespondSuccess(EncodableValue(false));
        return;
    }
    // With the view's display the browser starts on the right screen, with startup feedback.
    g_autoptr(GAppLaunchContext) context = nullptr;
    // Yields a strong reference, held until this function returns, or null if the view is gone. In
    // that case the launch goes ahead without a context.
    g_autoptr(GtkWidget) view = static_cast<GtkWidget*>(g_weak_ref_get(weak_view.get()));
    if (view != nullptr) {
        context =
            G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(gtk_widget_get_display(view)));
    }
    g_app_info_launch_default_for_uri_async(url->c_str(), context, nullptr, OnLaunched,
                                            new Launch{call});
}

}  // namespace
}  // namespace embedder::plugins

void vorn_url_opener_plugin_register_with_registrar(VornPluginRegistrar* registrar) {
    g_return_if_fail(VORN_IS_PLUGIN_REGISTRAR(registrar));
    auto weak_view = embedder::plugins::WatchView(vorn_plugin_registrar_get_view(registrar));
    embedder::MethodChannel channel(*vorn_plugin_registrar_get_messenger(registrar),
                                    embedder::plugins::kUrlOpenerChannel,
                                    std::make_shared<embedder::StandardMethodCodec>());
    channel.SetMethodCallHandler([weak_view](const std::shared_ptr<embedder::MethodCall>& call) {
        embedder::plugins::HandleCall(weak_view, call);
    });
}
