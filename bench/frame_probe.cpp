/*
 * Hooks into a window's frame clock and turns one chosen moment of its life into printed figures.
 * A single heap-allocated Watch travels as the data pointer through the whole chain of GTK signals
 * and GLib timers: realizing the window connects the paint handler, and the first paint that shows
 * the awaited widget either reports start-up at once or arms a settling timer. Memory is read when
 * that timer fires, while CPU time needs a second timer to close its window. Each of the three
 * measures ends by flushing its figures and calling the caller's quit.
 */
#include "bench/frame_probe.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace bench {
namespace {

// Long enough for the main page's start-up (session check, servers, device registration, first
// usage refresh) to have settled into its idle timers.
constexpr unsigned kSettleSeconds = 5;

struct Watch {
    Measure measure;
    std::function<bool(GtkWidget*)> shows;
    std::function<void()> quit;
    GtkWidget* window;
    // Latched at the first matching paint: the handler stays connected, and later frames must not
    // start a second measurement.
    bool seen = false;
    bool painted = false;
    double cpuStartMs = 0;
    gint64 cpuStartUs = 0;
};

// User plus system time of all threads; 1 s and 250000 µs count as 1250 ms.
double cpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// A "Name:   value kB" field of a /proc/self file, in KiB.
long procField(const char* file, const char* name) {
    std::ifstream in(file);
    std::string line;
    const std::string prefix = std::string(name) + ":";
    while (std::getline(in, line)) {
        // The colon in the prefix and the match at column 0 keep "Pss" from matching a line such
        // as "Pss_Anon:". strtol then skips the padding and stops before "kB".
        if (line.rfind(prefix, 0) == 0) {
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
        }
    }
    return -1;
}

void finish(Watch* watch) {
    std::fflush(stdout);
    watch->quit();
}

gboolean measureMemory(gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    std::printf("rss_kib %ld\n", procField("/proc/self/status", "VmRSS"));
    std::printf("pss_kib %ld\n", procField("/proc/self/smaps_rollup", "Pss"));
    finish(watch);
    return G_SOURCE_REMOVE;
}

gboolean endCpuWindow(gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    const double cpuMs = cpuMilliseconds() - watch->cpuStartMs;
    // Divides by the time that really passed, not by the requested seconds, because a timer may
    // fire late. 30 ms of CPU over 60000 ms prints 0.050; several busy threads can exceed 100.
    const double wallMs = (g_get_monotonic_time() - watch->cpuStartUs) / 1000.0;
    std::printf("cpu_ms %.1f\n", cpuMs);
    std::printf("wall_ms %.1f\n", wallMs);
    std::printf("cpu_percent %.3f\n", 100.0 * cpuMs / wallMs);
    finish(watch);
    return G_SOURCE_REMOVE;
}

gboolean startCpuWindow(gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    const char* seconds = g_getenv("VORN_BENCH_CPU_SECONDS");
    watch->cpuStartMs = cpuMilliseconds();
    watch->cpuStartUs = g_get_monotonic_time();
    g_timeout_add_seconds(seconds != nullptr ? std::atoi(seconds) : 60, endCpuWindow, watch);
    return G_SOURCE_REMOVE;
}

double msSinceLaunch() {
    const char* t0 = g_getenv("VORN_BENCH_T0_US");
    const gint64 started = t0 != nullptr ? g_ascii_strtoll(t0, nullptr, 10) : 0;
    return (g_get_real_time() - started) / 1000.0;
}

void afterPaint(GdkFrameClock* /*clock*/, gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    if (!watch->painted && watch->measure == Measure::startup) {
        // Whatever it shows: the program's launch screen, or the bare window's one page.
        watch->painted = true;
        std::printf("window_frame_ms %.1f\n", msSinceLaunch());
    }
    if (watch->seen || !watch->shows(watch->window)) {
        return;
    }
    watch->seen = true;
    switch (watch->measure) {
        case Measure::startup:
            std::printf("first_frame_ms %.1f\n", msSinceLaunch());
            finish(watch);
            break;
        case Measure::memory:
            g_timeout_add_seconds(kSettleSeconds, measureMemory, watch);
            break;
        case Measure::cpu:
            g_timeout_add_seconds(kSettleSeconds, startCpuWindow, watch);
            break;
    }
}

void onRealize(GtkWidget* window, gpointer data) {
    g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(afterPaint),
                     data);
}

struct Search {
    const char* text;
    bool found = false;
};

void searchTooltip(GtkWidget* widget, gpointer data) {
    auto* search = static_cast<Search*>(data);
    // gtk_container_forall cannot be stopped early, so the siblings left after a hit return here.
    // An unmapped widget ends the search of its whole subtree, so tooltips on hidden pages do not
    // count.
    if (search->found || !gtk_widget_get_mapped(widget)) {
        return;
    }
    gchar* tooltip = gtk_widget_get_tooltip_text(widget);
    search->found = tooltip != nullptr && std::strcmp(tooltip, search->text) == 0;
    g_free(tooltip);
    if (!search->found && GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(GTK_CONTAINER(widget), searchTooltip, search);
    }
}

}  // namespace

Measure measureFromArguments(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "startup") {
        return Measure::startup;
    }
    if (mode == "memory") {
        return Measure::memory;
    }
    if (mode == "cpu") {
        return Measure::cpu;
    }
    std::fprintf(stderr, "usage: %s startup|memory|cpu (run through bench/desktop_bench.sh)\n",
                 argv[0]);
    std::exit(2);
}

void watchWindow(GtkWidget* window, Measure measure, std::function<bool(GtkWidget*)> shows,
                 std::function<void()> quit) {
    // Lives as long as the process: the window's last frames may still reach it while it quits.
    auto* watch = new Watch{measure, std::move(shows), std::move(quit), window};
    // A window that is already realized would not emit "realize" for this handler, so its frame
    // clock is hooked directly.
    if (gtk_widget_get_realized(window)) {
        onRealize(window, watch);
    } else {
        g_signal_connect(window, "realize", G_CALLBACK(onRealize), watch);
    }
}

bool showsTooltip(GtkWidget* root, const char* text) {
    Search search{text};
    searchTooltip(root, &search);
    return search.found;
}

}  // namespace bench
