#pragma once

// The side drawer: a panel that slides over the page's content from the leading side (the left
// in English and Russian, the right in Arabic and Persian, as the widget direction says). While
// it is open the content is covered and out of reach; Escape, a click on the content or a swipe
// closes it.
#include <gtkmm/container.h>
#include <gtkmm/widget.h>

namespace vorn::ui::kit {

class Drawer {
  public:
    // `content` and `panel` are managed by the drawer's widget from now on.
    Drawer(Gtk::Widget& content, Gtk::Widget& panel);
    Drawer(const Drawer&) = delete;
    Drawer& operator=(const Drawer&) = delete;

    // The widget to place in the page: the content with the drawer over it.
    Gtk::Widget& widget() { return *flap_; }

    void open();
    void close();
    bool isOpen() const;

    // The drawer's panel, as a screen (and a test) finds it on the window.
    Gtk::Widget& panel() { return panel_; }

  private:
    Gtk::Container* flap_;
    Gtk::Widget& panel_;
};

}  // namespace vorn::ui::kit
