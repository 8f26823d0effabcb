// The yardstick of the desktop figures: a bare GTK 3 window of the program's default size with
// one label, measured by the same probe as the real program.
// Usage: bench_bare_window startup|memory|cpu
#include "bench/frame_probe.h"

int main(int argc, char** argv) {
    const bench::Measure measure = bench::measureFromArguments(argc, argv);
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
    gtk_container_add(GTK_CONTAINER(window), gtk_label_new("Vorn-VPN"));
    bench::watchWindow(
        window, measure, [](GtkWidget*) { return true; }, [] { gtk_main_quit(); });
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
