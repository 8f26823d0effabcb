#pragma once

// The large round button in the middle of the main page. It connects to the session
// controller's selected server after the service has said that this device may, or disconnects,
// and tells every outcome in the window's snack bar. While a session starts or ends it ignores
// clicks, the circle pulses and two rings of dots turn around it; that motion runs on the frame
// clock only while the button is mapped. Its accessible name says what a click does: "Connect"
// or "Disconnect".
#include <gtkmm/button.h>
#include <gtkmm/widget.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/model/json.h"
#include "app/model/user.h"
#include "app/model/vpn_server.h"
#include "app/providers/vpn_view_state.h"
#include "app/ui/kit/snack_bar.h"

namespace vorn {
class VpnProvider;
}

namespace vorn::ui {

struct ScreenContext;

// What fills the circle: blue (the theme's accent) at rest and while starting, green while
// connected, red while a session ends.
enum class PowerColour { blue, green, red };

class PowerButtonWidget : public Gtk::Button {
  public:
    static constexpr int kSide = 240;
    static constexpr double kDotsPeriodMs = 1400;

    // Asks the service whether this device may start on the server with this id; the default
    // asks through a fresh ApiService with the device's identifier.
    using AccessCheck = std::function<core::Task<Json>(std::int64_t serverId)>;

    PowerButtonWidget(ScreenContext& context, std::optional<User> user,
                      AccessCheck accessCheck = {});
    ~PowerButtonWidget() override;

    void setUser(std::optional<User> user) { user_ = std::move(user); }

    static PowerColour colourFor(VpnViewState state, bool isConnected);
    static bool animatesIn(VpnViewState state);
    PowerColour colour() const { return colour_; }
    // Whether a frame callback runs: only while animating and mapped.
    bool ticking() const { return tick_ != 0; }
    double dotsProgress() const { return progress_; }

  protected:
    void on_clicked() override;
    void on_map() override;
    void on_unmap() override;

  private:
    // The circle, its glow and the dots. It has no window of its own and draws past its 240 by
    // 240 allocation, so the glow fades out instead of being cut at the square's edges.
    class Canvas : public Gtk::Widget {
      public:
        explicit Canvas(const PowerButtonWidget& button);

      protected:
        void get_preferred_width_vfunc(int& minimum, int& natural) const override;
        void get_preferred_height_vfunc(int& minimum, int& natural) const override;
        void on_size_allocate(Gtk::Allocation& allocation) override;
        bool on_draw(const Cairo::RefPtr<Cairo::Context>& cairo) override;

      private:
        Gdk::RGBA themeColour(const char* name, const char* fallback) const;

        const PowerButtonWidget& button_;
    };

    void refresh();
    void updateTicking();
    bool onTick(const Glib::RefPtr<Gdk::FrameClock>& clock);
    void stopTicking();
    core::Task<void> _handleTap(VpnServer server);
    std::string localizedVpnError() const;
    std::string serverProblemOr(const std::string& otherwise) const;
    // The "Subscribe" action of a plan refusal, when the app has a subscription screen.
    std::optional<kit::SnackBarAction> subscribeAction() const;
    void _showSnack(const std::string& text,
                    std::optional<kit::SnackBarAction> action = std::nullopt);

    ScreenContext& context_;
    VpnProvider& vpn_;
    std::optional<User> user_;
    AccessCheck accessCheck_;
    Canvas canvas_{*this};
    PowerColour colour_ = PowerColour::blue;
    bool animating_ = false;
    guint tick_ = 0;
    std::int64_t firstFrameUs_ = -1;
    double progress_ = 0;
    core::Subscription vpnChanges_;
    core::Subscription localeChanges_;
    // Last: a tap still under way ends before the widgets it reports on.
    core::TaskScope scope_;
};

}  // namespace vorn::ui
