/*
 * Builds one tree of member widgets and afterwards mostly switches what is visible in it. The
 * frame holds the title bar, the strip under it and the body, whose stack has the content layer,
 * the spinner and, once asked for, the empty and error faces. The back button and Escape both go
 * through activateBack(), and the button's visibility is worked out again when the page is placed,
 * mapped or given its own back action. A drawer, once added, takes the frame's place as the page's
 * child.
 */
#include "app/ui/kit/page.h"

#include <gdk/gdkkeysyms.h>

#include <utility>

#include "app/ui/kit/drawer.h"
#include "app/ui/kit/icon_button_name.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/texts.h"
#include "app/ui/kit/title_bar.h"
#include "app/ui/kit/width_cap.h"

namespace vorn::ui::kit {
namespace {

constexpr int kSpinnerSize = 32;

}  // namespace

Page::Page(NavigationStack& navigation, int maximumWidth, Back back)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), navigation_(navigation), backKind_(back) {
    styleTitleBar(titleBar_);
    // GTK picks the "-rtl" variant of the arrow for right-to-left widgets by itself.
    back_.set_image_from_icon_name("go-previous-symbolic");
    back_.signal_clicked().connect([this] { activateBack(); });
    // Keeps the show_all() at the end of the constructor from revealing the button;
    // showBackButton() alone decides. The refresh button likewise waits for offerRefresh().
    back_.set_no_show_all(true);
    titleBar_.pack_start(back_);
    title_.get_style_context()->add_class("title");
    titleBar_.set_custom_title(title_);
    refresh_.set_image_from_icon_name("view-refresh-symbolic");
    refresh_.signal_clicked().connect([this] { activateRefresh(); });
    refresh_.set_no_show_all(true);
    titleBar_.pack_end(refresh_);
    // Whether there is a page below is known once the page is on the stack: from when it is
    // placed there, so that the stack can give its back button the keyboard, and again when it
    // is shown inside a page placed before it.
    placed_ = signal_hierarchy_changed().connect([this](Gtk::Widget*) { showBackButton(); });
    mapped_ = signal_map().connect([this] { showBackButton(); });
    // Connected ahead of the default key handler. Escape is consumed only when activateBack() did
    // something; otherwise the key press goes on as usual.
    signal_key_press_event().connect(
        [this](GdkEventKey* event) { return event->keyval == GDK_KEY_Escape && activateBack(); },
        false);

    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.add(capWidth(column_, maximumWidth));
    scroller_.set_vexpand(true);
    contentLayer_.pack_start(scroller_, true, true);
    spinner_.set_halign(Gtk::ALIGN_CENTER);
    spinner_.set_valign(Gtk::ALIGN_CENTER);
    spinner_.set_size_request(kSpinnerSize, kSpinnerSize);
    states_.add(contentLayer_, "content");
    states_.add(spinner_, "loading");
    body_.add(states_);

    frame_.pack_start(titleBar_, false, false);
    frame_.pack_start(underTitleBar_, false, false);
    frame_.pack_start(body_, true, true);
    pack_start(frame_, true, true);
    // Gives the two icon buttons their names even before the page sets its own title.
    setTitle("");
    show_all();
}

// The page leaves its parent only after its members are gone.
Page::~Page() {
    // Both handlers use back_, so neither may run for a signal sent while the base class is torn
    // down.
    placed_.disconnect();
    mapped_.disconnect();
}

// Searches depth first and returns the first page found. The stack test must come before the
// container test: a stack is a container too, and its covered children can still count as visible,
// so the general loop could return a page that is not on show.
Page* Page::shownIn(Gtk::Widget& shown) {
    if (auto* page = dynamic_cast<Page*>(&shown)) {
        return page;
    }
    if (auto* stack = dynamic_cast<Gtk::Stack*>(&shown)) {
        Gtk::Widget* visible = stack->get_visible_child();
        return visible != nullptr ? shownIn(*visible) : nullptr;
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(&shown)) {
        for (Gtk::Widget* child : container->get_children()) {
            if (!child->get_visible()) {
                continue;
            }
            if (Page* page = shownIn(*child)) {
                return page;
            }
        }
    }
    return nullptr;
}

void Page::setTitle(const std::string& title) {
    title_.set_text(title);
    titleBar_.set_title(title);
    nameIconButton(back_, texts().back());
    nameIconButton(refresh_, texts().refresh());
}

void Page::setBack(std::function<void()> goBack) {
    goBack_ = std::move(goBack);
    showBackButton();
}

// Back::none wins even over an action from setBack(). Without such an action the page must be on
// top, so that a covered page never pops the one above it.
bool Page::activateBack() {
    if (backKind_ == Back::none) {
        return false;
    }
    if (goBack_) {
        goBack_();
        return true;
    }
    return onTop() && navigation_.pop();
}

void Page::offerRefresh(std::function<void()> refresh) {
    refreshAction_ = std::move(refresh);
    refresh_.show();
}

bool Page::activateRefresh() {
    if (!refreshAction_) {
        return false;
    }
    refreshAction_();
    return true;
}

void Page::addOverlay(Gtk::Widget& overlay, Overlay input) {
    body_.add_overlay(overlay);
    body_.set_overlay_pass_through(overlay, input == Overlay::passThrough);
}

void Page::addFooter(Gtk::Widget& footer) {
    contentLayer_.pack_start(footer, false, false);
    footer.show();
}

// Only the first call builds the drawer; later ones return it and ignore their arguments. The
// frame is removed first because a GTK widget can have only one parent.
Drawer& Page::addDrawer(Gtk::Widget& panel, bool unfoldsWhenWide) {
    if (!drawer_) {
        remove(frame_);
        drawer_ = std::make_unique<Drawer>(
            frame_, panel, unfoldsWhenWide ? Drawer::Fold::whenNarrow : Drawer::Fold::always);
        pack_start(drawer_->widget(), true, true);
    }
    return *drawer_;
}

void Page::showState(State state) {
    state_ = state;
    // The spinner animates only while it is the face on show.
    spinner_.property_active() = state == State::loading;
    switch (state) {
        case State::content:
            states_.set_visible_child(contentLayer_);
            break;
        case State::loading:
            states_.set_visible_child(spinner_);
            break;
        case State::empty:
            states_.set_visible_child(emptyState("").widget());
            break;
        case State::error:
            states_.set_visible_child(errorState().widget());
            break;
    }
}

// The icon of the first call stays, and showState(State::empty) counts as a call, so a page names
// its icon before showing that state.
StatusPage& Page::emptyState(const std::string& iconName) {
    if (!empty_) {
        empty_ = std::make_unique<StatusPage>(iconName);
        states_.add(empty_->widget(), "empty");
    }
    return *empty_;
}

StatusPage& Page::errorState() {
    if (!error_) {
        error_ = std::make_unique<StatusPage>("dialog-error-symbolic");
        states_.add(error_->widget(), "error");
    }
    return *error_;
}

void Page::showBackButton() {
    back_.set_visible(backKind_ != Back::none && (goBack_ || onTop()));
}

// At depth 1 there is nothing to return to, so the answer is false even for the root itself. At
// depth 2 it is true for the second page and for a page nested inside it, but false for the
// covered root.
bool Page::onTop() const {
    if (navigation_.depth() <= 1) {
        return false;
    }
    const Gtk::Widget& top = navigation_.top();
    return &top == this || is_ancestor(const_cast<Gtk::Widget&>(top));
}

}  // namespace vorn::ui::kit
