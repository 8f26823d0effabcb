#pragma once

// The side drawer: a panel that slides over the page's content from the leading side (the left
// in English and Russian, the right in Arabic and Persian, as the widget direction says). While
// it is open the content is covered and out of reach; Escape, a click on the content or a swipe
// closes it. A drawer that may unfold is a sidebar beside the content while the window is wide
// enough for both, and folds into the drawer when it is not.
#include <gtkmm/container.h>
#include <gtkmm/widget.h>

#include <functional>

namespace vorn::ui::kit {

class Drawer {
  public:
    // whenNarrow: a sidebar from the panel's and the form column's widths together up.
    enum class Fold { always, whenNarrow };

    // `content` and `panel` are managed by the drawer's widget from now on.
    Drawer(Gtk::Widget& content, Gtk::Widget& panel, Fold fold = Fold::always);
    ~Drawer();
    Drawer(const Drawer&) = delete;
    Drawer& operator=(const Drawer&) = delete;

    // The widget to place in the page: the content with the drawer over it.
    Gtk::Widget& widget() { return *flap_; }

    // Open and close act on the folded drawer only: a sidebar stays.
    void open();
    void close();
    bool isOpen() const;
    // Whether the panel is a drawer now (over the content) rather than a sidebar beside it.
    bool folded() const;
    // Told after each change between drawer and sidebar.
    void onFoldChanged(std::function<void()> changed) { foldChanged_ = std::move(changed); }

    // The drawer's panel, as a screen (and a test) finds it on the window.
    Gtk::Widget& panel() { return panel_; }

  private:
    void applyFold();

    Gtk::Container* flap_;
    Gtk::Widget& panel_;
    std::function<void()> foldChanged_;
    sigc::connection refold_;
};

}  // namespace vorn::ui::kit
