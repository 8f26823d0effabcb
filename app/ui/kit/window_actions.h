#pragma once

// The window's "win.back" and "win.refresh" actions, which do what the back and refresh buttons
// of the page on top of a navigation stack do (kit::Page): nothing where that page has no such
// button, so Back on the main page does nothing. Their keys come from the window's application:
// Alt+Left goes back, F5 and Ctrl+R refresh. The actions are put on the application window the
// stack is placed in, and taken off it when the stack leaves that window.
#include <giomm/simpleaction.h>
#include <gtkmm/applicationwindow.h>

namespace vorn::ui::kit {

class NavigationStack;

class WindowActions {
  public:
    explicit WindowActions(NavigationStack& navigation);
    ~WindowActions();
    WindowActions(const WindowActions&) = delete;
    WindowActions& operator=(const WindowActions&) = delete;

  private:
    void placeIn(Gtk::ApplicationWindow* window);
    void back();
    void refresh();

    NavigationStack& navigation_;
    Gtk::ApplicationWindow* window_ = nullptr;
    sigc::connection placed_;
};

}  // namespace vorn::ui::kit
