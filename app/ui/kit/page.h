#pragma once

// The frame of every page: a title bar (a back button at the leading end while there is
// somewhere to go back to, the title centred, the page's own buttons at the trailing end), a
// place under it for tabs or a banner, and a body that shows the page's content in a scrolling
// column centred and capped in width, or instead a loading spinner, an empty state or an error
// state. Escape anywhere in the page goes back as the back button does; so do the window's
// "win.back" action and its keys, which, with "win.refresh", act on the page on top
// (WindowActions).
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <functional>
#include <memory>
#include <string>

#include "app/ui/kit/status_page.h"

namespace vorn::ui::kit {

class Drawer;
class NavigationStack;

class Page : public Gtk::Box {
  public:
    // What the back button does: return to the page below (shown only while there is one), or
    // nothing at all (the main page, which has no back button).
    enum class Back { toPageBelow, none };
    enum class State { content, loading, empty, error };

    // `maximumWidth` caps the content's column (kFormWidth or kListWidth).
    Page(NavigationStack& navigation, int maximumWidth, Back back = Back::toPageBelow);
    ~Page() override;

    // The page that `shown` shows: itself when it is a page, else the page inside it that is on
    // show (a stack shows its visible child); null when there is none.
    static Page* shownIn(Gtk::Widget& shown);

    // Also names the frame's own buttons anew, so a page that follows the language calls it on
    // every change of language. The title bar's title property holds it too.
    void setTitle(const std::string& title);
    Gtk::Label& title() { return title_; }
    Gtk::HeaderBar& titleBar() { return titleBar_; }
    Gtk::Button& backButton() { return back_; }
    // Icon-only buttons are named with nameIconButton.
    void addLeading(Gtk::Widget& button) { titleBar_.pack_start(button); }
    void addTrailing(Gtk::Widget& button) { titleBar_.pack_end(button); }

    // Back, the button and every key for it, does `goBack` instead of returning to the page
    // below; the button then always shows.
    void setBack(std::function<void()> goBack);
    // What the back button does; false when the page has no back to go to.
    bool activateBack();
    // Shows a "Refresh" button at the far trailing end, which F5 and Ctrl+R press too.
    void offerRefresh(std::function<void()> refresh);
    // Hidden until the page offers a refresh.
    Gtk::Button& refreshButton() { return refresh_; }
    // What the refresh button does; false when the page offers none.
    bool activateRefresh();

    // Under the title bar, for the page's tabs or a banner.
    Gtk::Box& underTitleBar() { return underTitleBar_; }
    // The capped column of the content state, for the page's own widgets.
    Gtk::Box& content() { return column_; }
    Gtk::ScrolledWindow& scroller() { return scroller_; }
    // Below the scrolling column, shown with the content only (an "OK" row, a tab bar).
    void addFooter(Gtk::Widget& footer);
    // How an overlay takes the pointer: all over its area, or only on its own controls (for a
    // strip as wide as the column that holds one button).
    enum class Overlay { opaque, passThrough };
    // Floats over the body, whatever its state.
    void addOverlay(Gtk::Widget& overlay, Overlay input = Overlay::opaque);
    // A drawer over the whole page, title bar included (or beside it, as a sidebar, where the
    // drawer may unfold); made once.
    Drawer& addDrawer(Gtk::Widget& panel, bool unfoldsWhenWide = false);

    void showState(State state);
    State state() const { return state_; }
    // The states' faces, made when a page first asks for them; an empty state takes the
    // page's icon, an error state shows an error icon.
    StatusPage& emptyState(const std::string& iconName);
    StatusPage& errorState();

  private:
    void showBackButton();
    // Whether this page is, or is inside, the page on top of the stack above the root.
    bool onTop() const;

    NavigationStack& navigation_;
    Back backKind_;
    std::function<void()> goBack_;
    std::function<void()> refreshAction_;
    State state_ = State::content;

    Gtk::Box frame_{Gtk::ORIENTATION_VERTICAL};
    Gtk::HeaderBar titleBar_;
    Gtk::Button back_;
    Gtk::Label title_;
    Gtk::Button refresh_;
    Gtk::Box underTitleBar_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Overlay body_;
    Gtk::Stack states_;
    Gtk::Box contentLayer_{Gtk::ORIENTATION_VERTICAL};
    Gtk::ScrolledWindow scroller_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Spinner spinner_;
    std::unique_ptr<StatusPage> empty_;
    std::unique_ptr<StatusPage> error_;
    std::unique_ptr<Drawer> drawer_;
    sigc::connection placed_;
    sigc::connection mapped_;
};

}  // namespace vorn::ui::kit
