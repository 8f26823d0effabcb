#pragma once

// The connectivity monitor: which kinds of network connection the machine has right now, and a
// signal carrying the new list whenever it changes. The list is never empty; without any
// connection it is {none}.
#include <gio/gio.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include "app/core/gobject_ptr.h"
#include "app/core/signal.h"
#include "app/core/task.h"

namespace vorn::platform {

enum class ConnectionKind { wifi, ethernet, mobile, vpn, bluetooth, other, none };
using ConnectionKinds = std::vector<ConnectionKind>;

std::string_view connectionKindName(ConnectionKind kind);

class ConnectivityMonitor {
  public:
    virtual ~ConnectivityMonitor() = default;

    virtual core::Task<ConnectionKinds> checkConnectivity() = 0;

    // Emitted with the new list whenever the list changes.
    core::Signal<const ConnectionKinds&> changed;
};

// The kinds of the interfaces that are up under a /sys/class/net tree, in the enum's order,
// each once; {none} when no interface but loopback is up.
ConnectionKinds connectionKindsFromSysfs(const std::filesystem::path& sysClassNet);

// GNetworkMonitor says whether the network is reachable and when it changes; /sys/class/net
// says which kinds of interface carry it.
class NetworkConnectivityMonitor final : public ConnectivityMonitor {
  public:
    // `monitor` defaults to GIO's default network monitor; tests hand in their own and a
    // /sys/class/net tree of their own.
    explicit NetworkConnectivityMonitor(std::filesystem::path sysClassNet = "/sys/class/net",
                                        GNetworkMonitor* monitor = nullptr);
    ~NetworkConnectivityMonitor() override;
    NetworkConnectivityMonitor(const NetworkConnectivityMonitor&) = delete;
    NetworkConnectivityMonitor& operator=(const NetworkConnectivityMonitor&) = delete;

    core::Task<ConnectionKinds> checkConnectivity() override;

    // The current list, as checkConnectivity gives it.
    ConnectionKinds currentKinds() const;

  private:
    static void onNetworkChanged(GNetworkMonitor* monitor, gboolean available, gpointer self);

    std::filesystem::path sysClassNet_;
    core::GObjectPtr<GNetworkMonitor> monitor_;
    gulong handler_ = 0;
    ConnectionKinds lastReported_;
};

}  // namespace vorn::platform
