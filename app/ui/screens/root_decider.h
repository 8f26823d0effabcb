#pragma once

// The first screen of the shell: reads the stored session (after its first frame), showing the
// launch screen meanwhile, then the main page, signed in or not. When the check fails it shows
// the error screen, whose "Try again" runs the check again. The check never runs twice at once.
#include <gtkmm/stack.h>

#include <functional>
#include <memory>
#include <string>

#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/ui/screens/app_launch_loading_screen.h"
#include "app/ui/screens/app_state.h"
#include "app/ui/screens/startup_error_screen.h"

namespace vorn::ui {

class RootDecider : public Gtk::Stack {
  public:
    using MainPageFactory = std::function<std::unique_ptr<Gtk::Widget>()>;

    RootDecider(AppState& state, MainPageFactory makeMainPage);

    bool initialized() const { return initialized_; }
    bool initializing() const { return initializing_; }
    // The message of the failed check, in the language in force; empty while there is none.
    std::string error() const;

    AppLaunchLoadingScreen& launchScreen() { return launch_; }
    StartupErrorScreen& errorScreen() { return errorScreen_; }
    // The main page once the session has been read; null before.
    Gtk::Widget* mainPage() { return mainPage_.get(); }

    core::Task<void> _retryInitialization();

  private:
    core::Task<void> _afterFirstFrame();
    core::Task<void> _initAuth();
    // Shows what the state calls for and puts the language in force into the texts.
    void redraw();

    AppState& state_;
    MainPageFactory makeMainPage_;
    bool initialized_ = false;
    bool initializing_ = false;
    bool failed_ = false;
    AppLaunchLoadingScreen launch_;
    StartupErrorScreen errorScreen_;
    std::unique_ptr<Gtk::Widget> mainPage_;
    core::Subscription localeChanges_;
    // Last: the checks end before the members they use.
    core::TaskScope scope_;
};

}  // namespace vorn::ui
