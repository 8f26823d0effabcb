#pragma once

// The screen shown while the app reads the stored session at start: a shield in a circle of the
// theme's primary colour that breathes between 96 % and 104 % of its size (1400 ms each way,
// easing in and out), the product name, a message and a thin busy bar. The motion runs on the
// frame clock only while the screen is mapped, and not at all when the desktop asks for no
// animations. A plain title bar over it lets the window be dragged before any page is up.
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>

#include <cstdint>
#include <string>

namespace vorn::ui {

class AppLaunchLoadingScreen : public Gtk::Box {
  public:
    static constexpr double kPulsePeriodMs = 1400;

    explicit AppLaunchLoadingScreen(const std::string& message);
    ~AppLaunchLoadingScreen() override;

    void setMessage(const std::string& message);

    // The pulse's scale for a time into the animation: 0.96 at the start of each forward run,
    // 1.04 at its end, and back.
    static double pulseScale(double elapsedMs);

    // Whether a frame callback runs (for tests: an unmapped screen wakes nothing).
    bool animating() const { return tick_ != 0; }
    double currentScale() const { return scale_; }

  protected:
    void on_map() override;
    void on_unmap() override;

  private:
    class Pulse : public Gtk::DrawingArea {
      public:
        explicit Pulse(const AppLaunchLoadingScreen& screen);

      protected:
        bool on_draw(const Cairo::RefPtr<Cairo::Context>& cairo) override;

      private:
        const AppLaunchLoadingScreen& screen_;
    };

    bool onTick(const Glib::RefPtr<Gdk::FrameClock>& clock);
    void stopTicking();

    Gtk::HeaderBar titleBar_;
    Pulse pulse_{*this};
    Gtk::Label title_;
    Gtk::Label message_;
    Gtk::ProgressBar busy_;
    guint tick_ = 0;
    std::int64_t firstFrameUs_ = -1;
    std::int64_t lastBusyPulseUs_ = 0;
    double scale_ = 1.0;
};

}  // namespace vorn::ui
