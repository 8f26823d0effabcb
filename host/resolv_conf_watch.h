// While a session writes /etc/resolv.conf itself (the direct DNS mode), whoever else manages the
// file (NetworkManager at every DHCP renewal, reconnect or resume, a dhclient hook) may put its
// own back. The watch follows the file's directory, since a rename replaces the file and a watch
// on the file would stay with the old one, and asks for the tunnel's file again after each
// change, and once when it begins: one request at a time, a rename's burst of events as one, and at
// most ReassertPacing::kMaxRuns requests in any ReassertPacing::kWindow, so a program that rewrites
// the file in a loop is not fought without end. Lives on the main loop.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>

class ReassertPacing {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kMaxRuns = 10;
    static constexpr std::chrono::milliseconds kWindow{5000};

    // Whether a request may go out at `now`; it counts when it may.
    bool TryRun(Clock::time_point now);
    // When the next request may go out (after a TryRun that said no).
    Clock::time_point NextAllowed() const;

  private:
    std::deque<Clock::time_point> runs_;
};

class ResolvConfWatch {
  public:
    // Asks for the tunnel's file again; the owner calls Done() once that has been answered.
    using Reassert = std::function<void()>;
    // Events closer together than this make one request.
    static constexpr std::chrono::milliseconds kSettle{100};

    ResolvConfWatch(const std::string& path, Reassert reassert);
    ~ResolvConfWatch();
    ResolvConfWatch(const ResolvConfWatch&) = delete;
    ResolvConfWatch& operator=(const ResolvConfWatch&) = delete;

    // The last request was answered; a change that came meanwhile makes the next one.
    void Done();

  private:
    static void OnEvent(GFileMonitor* monitor, GFile* file, GFile* other, GFileMonitorEvent event,
                        gpointer self);
    static gboolean OnTimer(gpointer self);
    void Schedule();

    std::string name_;
    Reassert reassert_;
    GFileMonitor* monitor_ = nullptr;
    guint timer_ = 0;
    bool pending_ = false;
    bool running_ = false;
    ReassertPacing pacing_;
};
