#pragma once

// Measures a GTK program from inside its own process without touching the program's code: the
// first drawn frame that shows a chosen widget, then the resident memory or the CPU time once it
// has idled. Figures go to standard output as "name value" lines, read by desktop_bench.sh.
#include <gtk/gtk.h>

#include <functional>

namespace bench {

enum class Measure { startup, memory, cpu };

// The first argument: "startup", "memory" or "cpu"; anything else ends the process with usage.
Measure measureFromArguments(int argc, char** argv);

// Watches the frames of `window`. After the first paint in which `shows(window)` holds, takes the
// measurement and then calls `quit`. Start-up counts from VORN_BENCH_T0_US (wall clock, in
// microseconds, set by whoever launched the process).
void watchWindow(GtkWidget* window, Measure measure, std::function<bool(GtkWidget*)> shows,
                 std::function<void()> quit);

// Whether a mapped widget inside `root` (itself included) has the tooltip `text`.
bool showsTooltip(GtkWidget* root, const char* text);

}  // namespace bench
