#pragma once

// The parts every admin list shares: the search row above it, the thin progress bar while it
// loads, and the pager row below it.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/searchentry.h>
#include <sigc++/connection.h>

#include <cstdint>
#include <functional>
#include <string>

namespace vorn::ui {

// A search field (Enter submits it) and a button with an icon at its end.
class AdminSearchRow : public Gtk::Box {
  public:
    AdminSearchRow(const std::string& hint, const std::string& buttonLabel,
                   const std::string& buttonIcon, std::function<void()> submit,
                   std::function<void()> press);

    std::string text() const;
    Gtk::SearchEntry& field() { return field_; }
    Gtk::Button& button() { return button_; }

  private:
    Gtk::SearchEntry field_;
    Gtk::Button button_;
};

// Shown and pulsing only while loading.
class AdminLoadingBar : public Gtk::ProgressBar {
  public:
    AdminLoadingBar();
    ~AdminLoadingBar() override;

    void setLoading(bool loading);

  private:
    sigc::connection pulse_;
};

// Previous arrow, "current / last", next arrow; each arrow asks for its neighbouring page.
class AdminPager : public Gtk::Box {
  public:
    explicit AdminPager(std::function<void(std::int64_t page)> load);

    void setPages(std::int64_t currentPage, std::int64_t lastPage);

    Gtk::Button& previous() { return previous_; }
    Gtk::Button& next() { return next_; }
    std::string text() const { return position_.get_text(); }

  private:
    Gtk::Button previous_;
    Gtk::Label position_;
    Gtk::Button next_;
    std::int64_t currentPage_ = 1;
};

}  // namespace vorn::ui
