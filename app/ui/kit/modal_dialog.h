#pragma once

// Dialogs of the app: modal, transient for the window they belong to (so the window manager
// keeps them on top of it and centred over it), gone with it. A screen awaits the answer as a
// coroutine instead of running a nested main loop.
#include <gtkmm/dialog.h>

#include "app/core/task.h"

namespace vorn::ui::kit {

// How every dialog of the app is made: modal, with a header bar of its own that carries the title,
// the cancel-like action at its start and the main one at its end, so that it looks like a dialog
// even where no window manager draws a frame.
Gtk::DialogFlags dialogFlags();

// `anyWidgetOfWindow` is any widget of the window the dialog belongs to.
void makeModalFor(Gtk::Dialog& dialog, Gtk::Widget& anyWidgetOfWindow);

// Shows the dialog and completes with the first response (Gtk::RESPONSE_DELETE_EVENT when the
// user closed it); the dialog stays as it is, for the caller to hide or destroy. Resumes from
// the loop, never from inside GTK's signal emission.
core::Task<int> awaitResponse(Gtk::Dialog& dialog);

}  // namespace vorn::ui::kit
