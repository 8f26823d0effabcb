#include "app/ui/settings/settings_page.h"

#include <gdk/gdkkeysyms.h>

#include <exception>
#include <utility>

#include "app/core/guarded_zone.h"
#include "app/core/waits.h"
#include "app/platform/preferences_store.h"
#include "app/providers/apps_filter_settings.h"
#include "app/theme/theme_controller.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/texts.h"
#include "app/ui/settings/settings_linux_page.h"

namespace vorn::ui {

SettingsPage::SettingsPage(ScreenContext& context)
    : SettingsPage(context, [&context]() -> std::unique_ptr<Gtk::Widget> {
          return std::make_unique<SettingsLinuxPage>(
              context, AppsFilterSettings(platform::PreferencesStore::shared()),
              TrafficBlockSettings(platform::PreferencesStore::shared()),
              DesktopSettings(platform::PreferencesStore::shared()));
      }) {}

SettingsPage::SettingsPage(ScreenContext& context, Preparation prepare)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      context_(context),
      prepare_(std::move(prepare)),
      failureTitleBar_([this] { leave(); }) {
    spinner_.set_halign(Gtk::ALIGN_CENTER);
    spinner_.set_valign(Gtk::ALIGN_CENTER);
    spinner_.start();
    stack_.add(spinner_);

    failureText_.set_line_wrap(true);
    failureText_.set_justify(Gtk::JUSTIFY_CENTER);
    failureText_.set_valign(Gtk::ALIGN_CENTER);
    failureText_.set_vexpand(true);
    failureText_.set_selectable(true);
    failureText_.set_margin_start(16);
    failureText_.set_margin_end(16);
    failure_.pack_start(failureTitleBar_, false, false);
    failure_.pack_start(failureText_, true, true);
    stack_.add(failure_);
    stack_.set_visible_child(spinner_);
    pack_start(stack_, true, true);

    // Escape leaves like the back button, whichever layer is shown.
    signal_key_press_event().connect([this](GdkEventKey* key) {
        if (key->keyval != GDK_KEY_Escape) {
            return false;
        }
        leave();
        return true;
    });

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
        stack_.set_visible_child(failure_);
    }
    // Keyboard users land in the page that is now shown, once it can take the focus.
    co_await core::nextFrame();
    child_focus(Gtk::DIR_TAB_FORWARD);
}

void SettingsPage::leave() {
    if (context_.navigation != nullptr && &context_.navigation->top() == this) {
        context_.navigation->pop();
    }
}

void SettingsPage::showTexts() {
    const auto& texts = kit::texts();
    failureTitleBar_.showTexts(texts.settings());
    if (error_) {
        failureText_.set_text(texts.failedToOpenSettings() + ":\n" + *error_);
    }
}

}  // namespace vorn::ui
