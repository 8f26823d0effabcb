#pragma once

// The settings screen as the main page opens it: a centred spinner while the Linux settings
// page is prepared, then that page, or, when preparing it failed, a page titled "Settings" that
// says why.
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/ui/screens/app_state.h"
#include "app/ui/settings/settings_title_bar.h"

namespace vorn::ui {

class SettingsPage : public Gtk::Box {
  public:
    using Preparation = std::function<std::unique_ptr<Gtk::Widget>()>;

    // The Linux settings page over the user's preferences.
    explicit SettingsPage(ScreenContext& context);
    SettingsPage(ScreenContext& context, Preparation prepare);

    // The prepared page; null until it is ready or when preparing it failed.
    Gtk::Widget* platformPage() { return platformPage_.get(); }
    // Why preparing failed; empty otherwise.
    const std::optional<std::string>& error() const { return error_; }
    Gtk::Label& failureText() { return failureText_; }
    Gtk::Button& backButton() { return failureTitleBar_.backButton(); }

  private:
    core::Task<void> _loadPlatformPage();
    // Back to the page that opened the settings, unless they are already leaving.
    void leave();
    void showTexts();

    ScreenContext& context_;
    Preparation prepare_;
    std::unique_ptr<Gtk::Widget> platformPage_;
    std::optional<std::string> error_;
    Gtk::Stack stack_;
    Gtk::Spinner spinner_;
    Gtk::Box failure_{Gtk::ORIENTATION_VERTICAL};
    SettingsTitleBar failureTitleBar_;
    Gtk::Label failureText_;
    core::Subscription localeChanges_;
    // Last: the preparation ends before the widgets it fills.
    core::TaskScope scope_;
};

}  // namespace vorn::ui
