#include "app/ui/settings/settings_page.h"

#include <gtkmm/window.h>

#include <exception>
#include <utility>

#include "app/core/guarded_zone.h"
#include "app/core/waits.h"
#include "app/providers/apps_filter_settings.h"
#include "app/theme/theme_controller.h"
#include "app/ui/kit/texts.h"
#include "app/ui/kit/width_cap.h"
#include "app/ui/settings/app_filter_page.h"

namespace vorn::ui {

SettingsPage::SettingsPage(ScreenContext& context)
    : SettingsPage(context, [&context]() -> std::unique_ptr<Gtk::Widget> {
          return std::make_unique<AppFilterPage>(context, AppsFilterSettings(),
                                                 TrafficBlockSettings(), DesktopSettings());
      }) {}

SettingsPage::SettingsPage(ScreenContext& context, Preparation prepare)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      context_(context),
      prepare_(std::move(prepare)),
      frame_(context.navigation, kit::kFormWidth) {
    frame_.showState(kit::Page::State::loading);
    stack_.add(frame_);
    stack_.set_visible_child(frame_);
    pack_start(stack_, true, true);

    showTexts();
    localeChanges_ =
        theme::ThemeController::instance().locale().addListener([this] { showTexts(); });
    show_all();
    scope_.spawn(_loadPlatformPage());
}

core::Task<void> SettingsPage::_loadPlatformPage() {
    // Prepared apart from the screen that opens it: the spinner is up before the work starts.
    co_await core::nextFrame();
    try {
        platformPage_ = prepare_();
    } catch (...) {
        error_ = core::describeException(std::current_exception());
    }
    if (platformPage_) {
        stack_.add(*platformPage_);
        platformPage_->show();
        stack_.set_visible_child(*platformPage_);
    } else {
        showTexts();
        frame_.showState(kit::Page::State::error);
    }
    // Keyboard users land in the page that is now shown, once it can take the focus, at its
    // first control (unless the stack moved the focus there already).
    co_await core::nextFrame();
    Gtk::Widget& shown = platformPage_ ? *platformPage_ : static_cast<Gtk::Widget&>(frame_);
    auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    const Gtk::Widget* focus = window != nullptr ? window->get_focus() : nullptr;
    if (focus == nullptr || !focus->is_ancestor(shown)) {
        shown.child_focus(Gtk::DIR_TAB_FORWARD);
    }
}

void SettingsPage::showTexts() {
    const auto& texts = kit::texts();
    frame_.setTitle(texts.settings());
    if (error_) {
        failureText_ = texts.failedToOpenSettings() + ":\n" + *error_;
        // The two lines as every status page shows them: the heading, then what failed.
        frame_.errorState().setTitle(texts.failedToOpenSettings());
        frame_.errorState().setDescription(*error_);
    }
}

}  // namespace vorn::ui
