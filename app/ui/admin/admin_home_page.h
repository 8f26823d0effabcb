#pragma once

// The admin console, pushed from the main page's drawer. It admits only a signed-in
// administrator (anyone else reads "Access denied") and then shows five tabs, each page made
// anew every time its tab is shown: plans, servers, users, devices and the audit log. The tabs'
// switcher is in the title bar on a wide window and at the bottom on a narrow one.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/stack.h>

#include <array>
#include <memory>

#include "app/core/signal.h"
#include "app/ui/app_state.h"
#include "app/ui/kit/page.h"

namespace vorn::ui {

class AdminHomePage : public kit::Page {
  public:
    enum class Tab { plans, servers, users, devices, auditLogs };

    explicit AdminHomePage(ScreenContext& context);
    ~AdminHomePage() override;

    // Null while access is denied.
    Gtk::Stack* tabs() { return tabs_.get(); }
    Gtk::Widget* switcherBar() { return switcherBar_; }
    // The switcher in the title bar, shown while the window is wide enough for it.
    Gtk::Widget* titleSwitcher() { return titleSwitcher_; }
    bool accessDenied() const { return !tabs_; }
    void selectTab(Tab tab);
    // The page of the tab shown; null while access is denied.
    Gtk::Widget* currentPage() { return currentPage_; }

  private:
    void refresh();
    void showConsole();
    void showAccessDenied();
    void showSelectedTab();
    void clearBody();

    ScreenContext& context_;
    // Holds the tab bar while the console is shown.
    Gtk::Box footer_{Gtk::ORIENTATION_VERTICAL};
    std::unique_ptr<Gtk::Stack> tabs_;
    std::array<Gtk::Box*, 5> holders_{};
    Gtk::Widget* switcherBar_ = nullptr;
    Gtk::Widget* titleSwitcher_ = nullptr;
    Gtk::Widget* currentPage_ = nullptr;
    // "Back" on the access-denied page; owned by that status page.
    Gtk::Button* goBack_ = nullptr;
    bool showingConsole_ = false;
    bool built_ = false;
    core::Subscription authChanges_;
};

}  // namespace vorn::ui
