/*
 * Keeps the pages it owns in pages_, root first and the visible one last. Each change puts the new
 * top in place, slides to it with showTop() and passes removed pages to leave(). Those wait in
 * leaving_, still children of the stack, until a later loop callback destroys them, so a page can
 * start its own removal from a signal handler.
 */
#include "app/ui/kit/navigation_stack.h"

#include <utility>

namespace vorn::ui::kit {

NavigationStack::NavigationStack(std::unique_ptr<Gtk::Widget> root) {
    set_transition_duration(250);
    property_transition_running().signal_changed().connect([this] {
        if (!get_transition_running()) {
            releaseLeavingPagesLater();
        }
    });
    pages_.push_back(std::move(root));
    add(*pages_.back());
    pages_.back()->show();
}

NavigationStack::~NavigationStack() {
    // Cancels the pending release first, as its callback uses this stack.
    release_.reset();
    // Pages are destroyed while the stack still exists, top first, as they would leave.
    leaving_.clear();
    while (!pages_.empty()) {
        pages_.pop_back();
    }
}

void NavigationStack::push(std::unique_ptr<Gtk::Widget> page) {
    pages_.push_back(std::move(page));
    add(*pages_.back());
    pages_.back()->show();
    showTop(Move::forward);
}

core::Task<void> NavigationStack::pushAndWaitUntilGone(std::unique_ptr<Gtk::Widget> page) {
    core::Completion<> gone;
    // Keyed by the page's address, so it has to be noted before push() takes the pointer.
    gone_.emplace(page.get(), gone);
    push(std::move(page));
    co_await gone;
}

bool NavigationStack::pop() {
    // The root is never popped; false tells the caller there was nothing to go back to.
    if (pages_.size() < 2) {
        return false;
    }
    std::unique_ptr<Gtk::Widget> top = std::move(pages_.back());
    pages_.pop_back();
    // Before leave(), which checks whether a transition is running: the other way round, the page
    // could be released while still sliding away.
    showTop(Move::back);
    leave(std::move(top));
    return true;
}

void NavigationStack::replace(std::unique_ptr<Gtk::Widget> page) {
    std::unique_ptr<Gtk::Widget> top = std::move(pages_.back());
    pages_.back() = std::move(page);
    add(*pages_.back());
    pages_.back()->show();
    showTop(Move::forward);
    leave(std::move(top));
}

void NavigationStack::backToRoot() {
    if (pages_.size() < 2) {
        return;
    }
    // With root, A and B stacked, this takes A and B; resize(1) then drops their emptied slots.
    std::vector<std::unique_ptr<Gtk::Widget>> above(std::make_move_iterator(pages_.begin() + 1),
                                                    std::make_move_iterator(pages_.end()));
    pages_.resize(1);
    showTop(Move::back);
    for (auto& page : above) {
        leave(std::move(page));
    }
}

void NavigationStack::replaceAll(std::unique_ptr<Gtk::Widget> page) {
    std::vector<std::unique_ptr<Gtk::Widget>> old = std::move(pages_);
    pages_.clear();
    pages_.push_back(std::move(page));
    add(*pages_.back());
    pages_.back()->show();
    showTop(Move::forward);
    // Leaves from the top down, so the former root goes last.
    while (!old.empty()) {
        leave(std::move(old.back()));
        old.pop_back();
    }
}

void NavigationStack::showTop(Move move) {
    // Mirrored for right-to-left, so forward and back keep their sense in the reading direction.
    const bool rightToLeft = get_direction() == Gtk::TEXT_DIR_RTL;
    if (move == Move::forward) {
        set_transition_type(rightToLeft ? Gtk::STACK_TRANSITION_TYPE_OVER_RIGHT
                                        : Gtk::STACK_TRANSITION_TYPE_OVER_LEFT);
    } else {
        set_transition_type(rightToLeft ? Gtk::STACK_TRANSITION_TYPE_UNDER_LEFT
                                        : Gtk::STACK_TRANSITION_TYPE_UNDER_RIGHT);
    }
    set_visible_child(*pages_.back());
    // Keyboard users land in the page they now see, not on a widget of a page that left.
    pages_.back()->child_focus(Gtk::DIR_TAB_FORWARD);
}

void NavigationStack::leave(std::unique_ptr<Gtk::Widget> page) {
    // A leaving page is out of the keyboard's and the screen reader's reach at once, even while
    // it still slides away.
    page->set_sensitive(false);
    // Wakes pushAndWaitUntilGone() when the page leaves, not when it is destroyed.
    if (auto waiting = gone_.find(page.get()); waiting != gone_.end()) {
        waiting->second.complete();
        gone_.erase(waiting);
    }
    leaving_.push_back(std::move(page));
    // With a transition running, the handler set in the constructor schedules the release at its
    // end. Without one, such as with animations off, that signal would not come.
    if (!get_transition_running()) {
        releaseLeavingPagesLater();
    }
}

void NavigationStack::releaseLeavingPagesLater() {
    // A set release_ means a callback is already pending, and it will take pages added meanwhile
    // too.
    if (leaving_.empty() || release_) {
        return;
    }
    release_ = core::callSoon([this] {
        auto leaving = std::move(leaving_);
        leaving_.clear();
        // Reset last: this callback runs inside release_.
        leaving.clear();
        release_.reset();
    });
}

}  // namespace vorn::ui::kit
