#pragma once

// The toolkit's error hooks, routed to the app log (log_hooks.h):
// - an exception that escapes a gtkmm signal handler (a button's handler, a timeout) is the
//   platform's uncaught error: logged, and the app goes on;
// - a critical or a warning of GTK, GDK or libhandy (an error while laying out or drawing) is
//   first written to the console as GLib writes it, then logged as a framework error.
// Installed once per process; later calls do nothing.
namespace vorn::ui::kit {

void installToolkitErrorHooks();

}  // namespace vorn::ui::kit
