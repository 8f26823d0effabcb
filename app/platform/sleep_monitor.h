#pragma once

// The machine's sleep and resume, as logind announces them on the system bus (PrepareForSleep
// of org.freedesktop.login1.Manager). While the machine is awake the monitor holds a delay
// inhibitor, so a suspend waits until the app has heard of it: at PrepareForSleep(true) the
// listeners of `goingToSleep` run and then the lock is let go; at PrepareForSleep(false) the
// listeners of `resumed` run and the lock is taken again. It is taken again, too, whenever
// logind's name gets a new owner (a restarted logind forgets the locks of the old one). Without
// a system bus or logind, nothing is ever emitted.
#include <gio/gio.h>

#include "app/core/gobject_ptr.h"
#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"

namespace vorn::platform {

class SleepMonitor {
  public:
    virtual ~SleepMonitor() = default;

    core::Signal<> goingToSleep;
    core::Signal<> resumed;
};

class LogindSleepMonitor final : public SleepMonitor {
  public:
    // Starts at once: the system bus, logind's name, the lock.
    LogindSleepMonitor();
    ~LogindSleepMonitor() override;
    LogindSleepMonitor(const LogindSleepMonitor&) = delete;
    LogindSleepMonitor& operator=(const LogindSleepMonitor&) = delete;

    bool holdsDelayLock() const { return lock_ >= 0; }

  private:
    core::Task<> _follow();
    core::Task<> _takeLock();
    void _releaseLock();
    static void onNameAppeared(GDBusConnection* connection, const gchar* name, const gchar* owner,
                               gpointer self);
    static void onNameVanished(GDBusConnection* connection, const gchar* name, gpointer self);
    static void onPrepareForSleep(GDBusConnection* connection, const gchar* sender,
                                  const gchar* objectPath, const gchar* interfaceName,
                                  const gchar* signalName, GVariant* parameters, gpointer self);

    core::GObjectPtr<GDBusConnection> connection_;
    guint watch_ = 0;
    guint subscription_ = 0;
    // The inhibitor: logind keeps the lock while this descriptor is open.
    int lock_ = -1;
    // Between PrepareForSleep(true) and (false).
    bool sleeping_ = false;
    // Last, so that its tasks end before the members they use.
    core::TaskScope scope_;
};

}  // namespace vorn::platform
