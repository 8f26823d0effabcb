#pragma once

// The large round button in the middle of the main page. It connects to the session
// controller's selected server for the signed-in user or disconnects through the connection
// flow, and tells every outcome in the window's snack bar. While a session starts or ends it
// ignores clicks, the circle pulses and two rings of dots turn around it; that motion runs on the
// frame clock only while the button is mapped. Its accessible name says what a click does:
// "Connect" or "Disconnect"; while the machine is not set up, its tooltip and accessible
// description say why it cannot connect.
#include <gtkmm/button.h>
#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>

#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/model/vpn_server.h"
#include "app/providers/vpn_view_state.h"
#include "app/ui/kit/frame_ticker.h"
#include "app/ui/kit/snack_bar.h"

namespace vorn {
class AuthProvider;
class VpnProvider;
}  // namespace vorn

namespace vorn::ui {

// What fills the circle: blue (the theme's accent) at rest and while starting, green while
// connected, red while a session ends.
enum class PowerColour { blue, green, red };

class PowerButtonWidget : public Gtk::Button {
  public:
    static constexpr int kSide = 240;
    static constexpr double kDotsPeriodMs = 1400;

    // `openSubscription` opens the subscription screen for a plan refusal's "Subscribe"; empty
    // while the app has none, and the action is then absent.
    PowerButtonWidget(VpnProvider& vpn, const AuthProvider& auth, kit::SnackBar& snackBar,
                      std::function<void()> openSubscription);
    ~PowerButtonWidget() override;

    static constexpr double kFadeMs = 220;

    static PowerColour colourFor(VpnViewState state, bool isConnected);
    static bool animatesIn(VpnViewState state);
    PowerColour colour() const { return colour_; }
    // Whether the rings' frame callback runs: only while animating and mapped.
    bool ticking() const { return dots_.ticking(); }
    // Whether a change of colour or glow is still fading in on the frame clock.
    bool fading() const { return fade_.ticking(); }
    double dotsProgress() const { return progress_; }

  protected:
    void on_clicked() override;

  private:
    // What the circle shows at one moment: its fill and how far its glow reaches.
    struct Look {
        Gdk::RGBA fill;
        double spread;
        double blur;
    };

    // The circle, its glow and the dots. It has no window of its own and draws past its 240 by
    // 240 allocation, so the glow fades out instead of being cut at the square's edges.
    class Canvas : public Gtk::Widget {
      public:
        explicit Canvas(const PowerButtonWidget& button);

        // The look on screen now: part way from the last look to the state's own while a
        // change fades.
        Look shownLook() const;

      protected:
        void get_preferred_width_vfunc(int& minimum, int& natural) const override;
        void get_preferred_height_vfunc(int& minimum, int& natural) const override;
        void on_size_allocate(Gtk::Allocation& allocation) override;
        bool on_draw(const Cairo::RefPtr<Cairo::Context>& cairo) override;

      private:
        Gdk::RGBA themeColour(const char* name, const char* fallback) const;
        Gdk::RGBA colourOf(PowerColour colour) const;

        const PowerButtonWidget& button_;
    };

    void refresh();
    core::Task<void> _handleTap(VpnServer server);
    // The "Subscribe" action of a plan refusal, when the app has a subscription screen.
    std::optional<kit::SnackBarAction> subscribeAction() const;
    void _showSnack(const std::string& text,
                    std::optional<kit::SnackBarAction> action = std::nullopt);

    VpnProvider& vpn_;
    const AuthProvider& auth_;
    kit::SnackBar& snackBar_;
    std::function<void()> openSubscription_;
    Canvas canvas_{*this};
    PowerColour colour_ = PowerColour::blue;
    bool animating_ = false;
    double progress_ = 0;
    // The look a change fades from, and how far the fade has come (1: done).
    std::optional<Look> fadeFrom_;
    double fadeDone_ = 1;
    kit::FrameTicker dots_;
    kit::FrameTicker fade_;
    core::Subscription vpnChanges_;
    core::Subscription localeChanges_;
    core::Subscription sessionRefusals_;
    // Last: a tap still under way ends before the widgets it reports on.
    core::TaskScope scope_;
};

}  // namespace vorn::ui
