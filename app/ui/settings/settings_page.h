#pragma once

// The settings screen as the main page opens it: a page titled "Settings" with a centred
// spinner while the Linux settings page is prepared, then that page, or, when preparing it
// failed, the page titled "Settings" saying why.
#include <gtkmm/box.h>
#include <gtkmm/stack.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/ui/app_state.h"
#include "app/ui/kit/page.h"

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
    // What the page titled "Settings" says; empty until preparing failed.
    const std::string& failureText() const { return failureText_; }
    Gtk::Button& backButton() { return frame_.backButton(); }

  private:
    core::Task<void> _loadPlatformPage();
    void showTexts();

    ScreenContext& context_;
    Preparation prepare_;
    std::unique_ptr<Gtk::Widget> platformPage_;
    std::optional<std::string> error_;
    std::string failureText_;
    Gtk::Stack stack_;
    kit::Page frame_;
    core::Subscription localeChanges_;
    // Last: the preparation ends before the widgets it fills.
    core::TaskScope scope_;
};

}  // namespace vorn::ui
