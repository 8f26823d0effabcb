/*
 * Decides which of three screens the stack shows: launch, error or main page. The constructor
 * starts on the launch screen and spawns _afterFirstFrame(), which lets a frame pass before
 * _initAuth() reads the session. _initAuth() records its progress in initializing_, initialized_
 * and failed_ and calls redraw(), which picks the screen from them. The error screen's retry
 * enters the same check.
 */
#include "app/ui/screens/root_decider.h"

#include <exception>
#include <utility>

#include "app/core/guarded_zone.h"
#include "app/core/waits.h"
#include "app/providers/auth_provider.h"
#include "app/theme/theme_controller.h"
#include "app/ui/kit/texts.h"
#include "app/utils/log_lines.h"
#include "app/utils/log_safely.h"

namespace vorn::ui {

RootDecider::RootDecider(AppState& state, MainPageFactory makeMainPage)
    : state_(state),
      makeMainPage_(std::move(makeMainPage)),
      launch_(kit::texts().checkingYourAccount()),
      errorScreen_([this] { scope_.spawn(_retryInitialization()); }) {
    set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
    add(launch_);
    add(errorScreen_.widget());
    redraw();
    localeChanges_ = theme::ThemeController::instance().locale().addListener([this] { redraw(); });
    scope_.spawn(_afterFirstFrame());
}

std::string RootDecider::error() const {
    return failed_ ? kit::texts().somethingWentWrongPleaseWait() : std::string();
}

core::Task<void> RootDecider::_afterFirstFrame() {
    co_await core::nextFrame();
    co_await _initAuth();
}

core::Task<void> RootDecider::_retryInitialization() {
    co_await _initAuth();
}

// Whether the screen is still shown needs no check of its own after an await: the checks run
// in the screen's own scope, which ends with it.
core::Task<void> RootDecider::_initAuth() {
    // No await stands between this test and the assignment below, so a retry during a running
    // check ends here.
    if (initializing_) {
        co_return;
    }
    initializing_ = true;
    failed_ = false;
    redraw();
    // A catch block cannot co_await, so the exception is kept and logged once the handler is left.
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        co_await state_.auth->init();
        const bool autoLoginWanted = state_.auth->rememberMe() && !state_.auth->isAuthenticated();
        if (autoLoginWanted) {
            co_await state_.auth->tryAutoLogin();
        }
        // Reached whether or not the automatic login signed the user in: only an exception counts
        // as a failed check.
        initialized_ = true;
        failed_ = false;
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (failure) {
        co_await _logSafely(operationFailedLine("RootDecider", "_initAuth", failure, stackTrace));
        initialized_ = false;
        failed_ = true;
    }
    initializing_ = false;
    redraw();
}

void RootDecider::redraw() {
    const auto& texts = kit::texts();
    launch_.setMessage(texts.checkingYourAccount());
    errorScreen_.setTexts(texts.somethingWentWrongPleaseWait(), texts.tryAgain());
    errorScreen_.setRetrying(initializing_);
    if (initialized_) {
        // Made once and kept: later redraws, such as on a language change, reuse the same page.
        if (!mainPage_) {
            mainPage_ = makeMainPage_();
            add(*mainPage_);
            // A GTK stack switches only to a child that is itself visible, so this comes before
            // set_visible_child().
            mainPage_->show();
        }
        set_visible_child(*mainPage_);
    } else if (failed_) {
        // Done only on the switch to this screen, so a language change does not pull the focus
        // again.
        if (get_visible_child() != &errorScreen_.widget()) {
            set_visible_child(errorScreen_.widget());
            // The one thing to do here, ready for the keyboard.
            errorScreen_.retryButton().grab_focus();
        }
    } else {
        set_visible_child(launch_);
    }
}

}  // namespace vorn::ui
