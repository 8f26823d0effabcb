#pragma once

// The top card of the servers page: a round power button with its pulse ring, whether the VPN
// is connected, the account's traffic (or "Guest mode" without an account) and a bar of the
// traffic against the plan's limit, green, then orange from 70 % and red from 95 %.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/progressbar.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/ui/servers/pulse_ring.h"

namespace vorn::ui {

enum class UsageLevel { low, high, full };

class ServersStatusCard : public Gtk::Box {
  public:
    struct Values {
        bool vpnRunning = false;
        std::int64_t usedTraffic = 0;
        std::optional<std::int64_t> trafficLimit;
        // No account: "Guest mode" in place of the traffic.
        bool guest = true;
        // The page is busy: the button waits.
        bool busy = false;
    };

    explicit ServersStatusCard(std::function<void()> toggle);

    void update(const Values& values);

    // Used over limit, 0 to 1; 0 without a limit.
    static double usageFraction(std::int64_t used, std::optional<std::int64_t> limit);
    static UsageLevel levelOf(double fraction);
    // Bytes in MB with two decimals: 1048576 gives "1.00".
    static std::string _formatMb(std::int64_t bytes);

    Gtk::Button& toggleButton() { return button_; }
    PulseRing& pulseRing() { return ring_; }
    std::string statusText() const { return status_.get_text(); }
    std::string trafficText() const { return traffic_.get_text(); }
    double barFraction() const { return bar_.get_fraction(); }
    UsageLevel barLevel() const { return level_; }

  private:
    Gtk::Overlay powerArea_;
    PulseRing ring_;
    Gtk::Button button_;
    Gtk::Image icon_;
    Gtk::Box texts_{Gtk::ORIENTATION_VERTICAL, 6};
    Gtk::Label status_;
    Gtk::Label traffic_;
    Gtk::ProgressBar bar_;
    UsageLevel level_ = UsageLevel::low;
};

}  // namespace vorn::ui
