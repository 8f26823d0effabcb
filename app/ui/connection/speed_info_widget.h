#pragma once

// The main page's traffic figures: a "Download" and an "Upload" card, each with this session's
// amount and the device's total. The cards sit side by side from 620 wide, one above the other
// below that, and shrink their spacing, icon and text below 340 wide.
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <cstdint>
#include <string>

#include "app/core/signal.h"
#include "app/ui/kit/traffic_icons.h"

namespace vorn {
class DeviceUsageProvider;
}

namespace vorn::ui {

class SpeedInfoWidget : public Gtk::Box {
  public:
    static constexpr int kSideBySideFromWidth = 620;
    static constexpr int kCompactBelowWidth = 340;

    explicit SpeedInfoWidget(DeviceUsageProvider& usage);

    // What a card shows: its title, then the session's and the total amount.
    struct Figures {
        std::string title;
        std::string session;
        std::string total;
    };
    Figures download() const { return download_.figures(); }
    Figures upload() const { return upload_.figures(); }
    bool compact() const { return compact_; }

    // The session amount: nothing without an active session, never below zero.
    static std::int64_t sessionAmount(bool sessionActive, std::int64_t total,
                                      std::int64_t atSessionStart);

  protected:
    void on_size_allocate(Gtk::Allocation& allocation) override;

  private:
    class TrafficCard : public Gtk::Box {
      public:
        explicit TrafficCard(const char* iconName);
        void show(const std::string& title, const std::string& session, const std::string& total);
        void setCompact(bool compact);
        Figures figures() const;

      private:
        Gtk::Box heading_{Gtk::ORIENTATION_HORIZONTAL, 8};
        Gtk::Image icon_;
        Gtk::Label title_;
        Gtk::Box sessionRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
        Gtk::Label sessionLabel_;
        Gtk::Label session_;
        Gtk::Box totalRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
        Gtk::Label totalLabel_;
        Gtk::Label total_;
    };

    void refresh();

    DeviceUsageProvider& usage_;
    TrafficCard download_{kit::kDownloadIcon};
    TrafficCard upload_{kit::kUploadIcon};
    bool compact_ = false;
    core::Subscription usageChanges_;
    core::Subscription localeChanges_;
};

}  // namespace vorn::ui
