// The real program, measured: the host application object exactly as vorn_vpn runs it (the
// embedder loads libapp.so from lib/ beside this executable), with the probe watching its window
// until the main page is drawn (its title bar's language menu is shown).
// Usage: bench_app_window startup|memory|cpu
#include "bench/frame_probe.h"
#include "host/my_application.h"

namespace {

// The tooltip of the main page's language menu in English, the language of a fresh profile.
constexpr char kMainPageTooltip[] = "Language";

void onWindowAdded(GtkApplication* application, GtkWindow* window, gpointer data) {
    bench::watchWindow(
        GTK_WIDGET(window), *static_cast<bench::Measure*>(data),
        [](GtkWidget* root) { return bench::showsTooltip(root, kMainPageTooltip); },
        [application] { g_application_quit(G_APPLICATION(application)); });
}

}  // namespace

int main(int argc, char** argv) {
    static bench::Measure measure = bench::measureFromArguments(argc, argv);
    MyApplication* app = my_application_new();
    g_signal_connect(app, "window-added", G_CALLBACK(onWindowAdded), &measure);
    // The measure is the probe's, not the app's: the app gets no arguments, as from a menu.
    int status = g_application_run(G_APPLICATION(app), 1, argv);
    g_object_unref(app);
    return status;
}
