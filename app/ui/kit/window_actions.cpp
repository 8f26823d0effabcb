/*
 * Keeps the two actions on whichever application window holds the stack. A hierarchy change leads
 * to placeIn(), which moves them, and an activated action looks up the page on show at that
 * moment.
 */
#include "app/ui/kit/window_actions.h"

#include <gtkmm/application.h>

#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/page.h"

namespace vorn::ui::kit {
namespace {

constexpr char kBack[] = "back";
constexpr char kRefresh[] = "refresh";

}  // namespace

WindowActions::WindowActions(NavigationStack& navigation) : navigation_(navigation) {
    // A toplevel that is not an application window casts to null, which just takes the actions
    // off.
    placed_ = navigation_.signal_hierarchy_changed().connect([this](Gtk::Widget*) {
        placeIn(dynamic_cast<Gtk::ApplicationWindow*>(navigation_.get_toplevel()));
    });
    // The stack may already be in its window, in which case no signal would report it.
    placeIn(dynamic_cast<Gtk::ApplicationWindow*>(navigation_.get_toplevel()));
}

WindowActions::~WindowActions() {
    placed_.disconnect();
    // The actions' handlers capture this object, so they must not outlive it.
    placeIn(nullptr);
}

void WindowActions::placeIn(Gtk::ApplicationWindow* window) {
    if (window == window_) {
        return;
    }
    if (window_ != nullptr) {
        window_->remove_action(kBack);
        window_->remove_action(kRefresh);
    }
    window_ = window;
    if (window_ == nullptr) {
        return;
    }
    window_->add_action(kBack, [this] { back(); });
    window_->add_action(kRefresh, [this] { refresh(); });
    if (Glib::RefPtr<Gtk::Application> application = window_->get_application()) {
        application->set_accels_for_action("win.back", {"<Alt>Left"});
        application->set_accels_for_action("win.refresh", {"F5", "<Control>r"});
    }
}

void WindowActions::back() {
    if (Page* page = Page::shownIn(navigation_.top())) {
        page->activateBack();
    }
}

void WindowActions::refresh() {
    if (Page* page = Page::shownIn(navigation_.top())) {
        page->activateRefresh();
    }
}

}  // namespace vorn::ui::kit
