#pragma once

// The app's shell inside the host's window: the page stack, whose root is the RootDecider, with
// the window's snack bar floating over it, and the window's back and refresh actions
// (kit::WindowActions) acting on its top page. Making it starts the app's start-up (once per run:
// StartupSequence), which the root and the main page observe. The theme and the language reach it
// through the ThemeApplier (GTK's theme, direction and texts) and each screen's own texts; nothing
// is torn down for a change of either. The window and its title belong to the host; the host's view
// paints a fixed colour beneath the app, so the shell paints the theme's page colour over it.
#include <gtkmm/overlay.h>

#include <memory>

#include "app/ui/app_state.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/window_actions.h"
#include "app/ui/startup/root_decider.h"

namespace vorn::ui {

class AppShell : public Gtk::Overlay {
  public:
    explicit AppShell(AppState& state);

    kit::NavigationStack& navigation() { return navigation_; }
    kit::SnackBar& snackBar() { return snackBar_; }
    ScreenContext& context() { return context_; }

    // A fresh RootDecider, which reads the session anew (the root after a sign-out).
    static std::unique_ptr<RootDecider> makeRoot(ScreenContext& context);

  protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cairo) override;

  private:
    // The context of this shell's screens; it names the page stack, made after it.
    ScreenContext shellContext(AppState& state);

    kit::SnackBar snackBar_;
    ScreenContext context_;
    kit::NavigationStack navigation_;
    kit::WindowActions actions_{navigation_};
};

}  // namespace vorn::ui
