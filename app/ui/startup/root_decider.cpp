/*
 * Chooses which of three stack children is visible from the state of the start-up. Each change of
 * the start-up or of the language runs redraw, which refreshes the texts and then picks the page;
 * nothing else switches pages. A retry runs as a task in scope_, and its effect comes back through
 * the start-up's listener.
 */
#include "app/ui/startup/root_decider.h"

#include <utility>

#include "app/providers/startup_sequence.h"
#include "app/theme/theme_controller.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {

RootDecider::RootDecider(AppState& state, MainPageFactory makeMainPage)
    : state_(state),
      makeMainPage_(std::move(makeMainPage)),
      launch_(kit::texts().checkingYourAccount()),
      errorScreen_([this] { scope_.spawn(_retryInitialization()); }) {
    set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
    add(launch_);
    add(errorScreen_.widget());
    // Picks the first page before any change is reported; with the session already read, this
    // makes the main page inside the constructor.
    redraw();
    startupChanges_ = state_.startup->addListener([this] { redraw(); });
    localeChanges_ = theme::ThemeController::instance().locale().addListener([this] { redraw(); });
}

bool RootDecider::initialized() const {
    return state_.startup->sessionRead();
}

bool RootDecider::initializing() const {
    return state_.startup->signingIn();
}

std::string RootDecider::error() const {
    return state_.startup->signInFailed() ? kit::texts().somethingWentWrongPleaseWait()
                                          : std::string();
}

core::Task<void> RootDecider::_retryInitialization() {
    co_await state_.startup->retrySignIn();
}

void RootDecider::redraw() {
    const auto& texts = kit::texts();
    launch_.setMessage(texts.checkingYourAccount());
    errorScreen_.setTexts(texts.somethingWentWrongPleaseWait(), texts.tryAgain());
    errorScreen_.setRetrying(initializing());
    if (initialized()) {
        // Made once and kept: later redraws, such as a change of language, only show it again.
        if (!mainPage_) {
            mainPage_ = makeMainPage_();
            add(*mainPage_);
            mainPage_->show();
        }
        set_visible_child(*mainPage_);
    } else if (state_.startup->signInFailed()) {
        // Only on arrival at this page, so a redraw while it is showing doesn't pull the focus
        // back to the button.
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
