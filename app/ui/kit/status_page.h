#pragma once

// A centred screen of an icon, a title, a description and an optional child (usually a button),
// scrolling when the window is too small for it. Every status page of the app has the same
// look: the same icon size, a title, and the description under it.
#include <gtkmm/container.h>

#include <string>

namespace vorn::ui::kit {

class StatusPage {
  public:
    explicit StatusPage(const std::string& iconName);

    // The size the start-up error screen has, for every status page.
    static constexpr int kIconSize = 48;
    StatusPage(const StatusPage&) = delete;
    StatusPage& operator=(const StatusPage&) = delete;

    // The widget to place in the page; managed.
    Gtk::Widget& widget() { return *page_; }

    void setTitle(const std::string& title);
    void setDescription(const std::string& description);
    // `child` is managed by the status page from now on; it sits centred below the texts.
    void setChild(Gtk::Widget& child);

  private:
    Gtk::Container* page_;
};

}  // namespace vorn::ui::kit
