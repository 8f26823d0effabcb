#pragma once

// The first screen of the shell. It observes the start-up's reading of the stored session: the
// launch screen while it runs, then the main page, signed in or not. When the reading fails it
// shows the error screen, whose "Try again" asks the start-up to read it again (never twice at
// once). A root made after the session was read (after a sign-out) shows the main page at once.
#include <gtkmm/stack.h>

#include <functional>
#include <memory>
#include <string>

#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/ui/app_state.h"
#include "app/ui/startup/app_launch_loading_screen.h"
#include "app/ui/startup/startup_error_screen.h"

namespace vorn::ui {

class RootDecider : public Gtk::Stack {
  public:
    using MainPageFactory = std::function<std::unique_ptr<Gtk::Widget>()>;

    RootDecider(AppState& state, MainPageFactory makeMainPage);

    bool initialized() const;
    bool initializing() const;
    // The message of the failed check, in the language in force; empty while there is none.
    std::string error() const;

    AppLaunchLoadingScreen& launchScreen() { return launch_; }
    StartupErrorScreen& errorScreen() { return errorScreen_; }
    // The main page once the session has been read; null before.
    Gtk::Widget* mainPage() { return mainPage_.get(); }

  private:
    core::Task<void> _retryInitialization();
    // Shows what the state calls for and puts the language in force into the texts.
    void redraw();

    AppState& state_;
    MainPageFactory makeMainPage_;
    AppLaunchLoadingScreen launch_;
    StartupErrorScreen errorScreen_;
    std::unique_ptr<Gtk::Widget> mainPage_;
    core::Subscription startupChanges_;
    core::Subscription localeChanges_;
    // Last: the retry ends before the members it uses.
    core::TaskScope scope_;
};

}  // namespace vorn::ui
