/*
 * Works out the kinds of connection by combining two sources. GNetworkMonitor decides whether
 * there is a network at all and signals when to look again, and the attribute files under sysfs
 * tell which interfaces are up and what each one is. The constructor records the current list as a
 * baseline; each later notification computes a fresh list and emits it only if it differs from the
 * last one recorded.
 */
#include "app/platform/connectivity_monitor.h"

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

namespace vorn::platform {
namespace {

namespace fs = std::filesystem;

// Interface types from <linux/if_arp.h>.
constexpr int kArpEther = 1;
constexpr int kArpPpp = 512;
constexpr int kArpNone = 65534;  // tun and wireguard devices

// A missing or unreadable attribute reads as empty: sysfs hides some of them while an
// interface is down.
std::string readTrimmed(const fs::path& file) {
    gchar* contents = nullptr;
    if (!g_file_get_contents(file.c_str(), &contents, nullptr, nullptr)) {
        return {};
    }
    // Owns the buffer until the returned string has been built from it. g_strstrip trims in place
    // and allocates nothing new.
    core::GCharPtr owned(contents);
    return g_strstrip(contents);
}

std::string ueventDevType(const fs::path& interface) {
    std::istringstream lines(readTrimmed(interface / "uevent"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("DEVTYPE=", 0) == 0) {
            // Skips the eight characters of "DEVTYPE=", so "DEVTYPE=wlan" gives "wlan". Without
            // such a line the result is empty and matches none of the names in classify.
            return line.substr(8);
        }
    }
    return {};
}

// Carrier is only readable while the interface is up; tun devices report "unknown" as their
// operational state, so for those the carrier decides.
bool isUp(const fs::path& interface) {
    std::string state = readTrimmed(interface / "operstate");
    if (state == "up") {
        return true;
    }
    return state == "unknown" && readTrimmed(interface / "carrier") == "1";
}

ConnectionKind classify(const fs::path& interface) {
    // With an error code, fs::exists returns false on failure instead of throwing.
    std::error_code ignored;
    std::string devType = ueventDevType(interface);
    // Must come before the Ethernet test: Wi-Fi cards also report type 1 and have a device behind
    // them, so they would pass as Ethernet.
    if (devType == "wlan" || fs::exists(interface / "wireless", ignored) ||
        fs::exists(interface / "phy80211", ignored)) {
        return ConnectionKind::wifi;
    }
    if (devType == "wwan") {
        return ConnectionKind::mobile;
    }
    if (devType == "bluetooth") {
        return ConnectionKind::bluetooth;
    }
    // An unreadable type is an empty text, which atoi turns into 0, a value that matches no
    // constant here.
    int type = std::atoi(readTrimmed(interface / "type").c_str());
    // A PPP link counts as a VPN unless its device type has already marked it as mobile above.
    if (devType == "wireguard" || type == kArpNone || type == kArpPpp ||
        fs::exists(interface / "tun_flags", ignored)) {
        return ConnectionKind::vpn;
    }
    // A physical Ethernet card has a device behind it; bridges and veth pairs do not.
    if (type == kArpEther && fs::exists(interface / "device", ignored)) {
        return ConnectionKind::ethernet;
    }
    return ConnectionKind::other;
}

}  // namespace

std::string_view connectionKindName(ConnectionKind kind) {
    switch (kind) {
        case ConnectionKind::wifi:
            return "wifi";
        case ConnectionKind::ethernet:
            return "ethernet";
        case ConnectionKind::mobile:
            return "mobile";
        case ConnectionKind::vpn:
            return "vpn";
        case ConnectionKind::bluetooth:
            return "bluetooth";
        case ConnectionKind::other:
            return "other";
        case ConnectionKind::none:
            return "none";
    }
    // Reached only by a value outside the enum.
    return "none";
}

ConnectionKinds connectionKindsFromSysfs(const fs::path& sysClassNet) {
    // The set sorts by enum order and drops repeats: two Ethernet cards and one Wi-Fi card give
    // {wifi, ethernet}.
    std::set<ConnectionKind> kinds;
    std::error_code error;
    // A directory that cannot be opened sets the error and yields no entries, so the result is
    // {none}.
    for (const auto& entry : fs::directory_iterator(sysClassNet, error)) {
        const fs::path& interface = entry.path();
        // Loopback is skipped by name because it reports "unknown" with a carrier, which isUp
        // would accept.
        if (interface.filename() == "lo" || !isUp(interface)) {
            continue;
        }
        kinds.insert(classify(interface));
    }
    if (kinds.empty()) {
        return {ConnectionKind::none};
    }
    return ConnectionKinds(kinds.begin(), kinds.end());
}

// The default monitor is borrowed from GIO, so a reference is taken in either case for monitor_ to
// own.
NetworkConnectivityMonitor::NetworkConnectivityMonitor(fs::path sysClassNet,
                                                       GNetworkMonitor* monitor)
    : sysClassNet_(std::move(sysClassNet)),
      monitor_(G_NETWORK_MONITOR(
          g_object_ref(monitor != nullptr ? monitor : g_network_monitor_get_default()))) {
    // Set before connecting, so the first notification is compared with the real state and not
    // with an empty list, which would always differ.
    lastReported_ = currentKinds();
    handler_ = g_signal_connect(monitor_.get(), "network-changed",
                                G_CALLBACK(&NetworkConnectivityMonitor::onNetworkChanged), this);
}

NetworkConnectivityMonitor::~NetworkConnectivityMonitor() {
    // The handler holds a plain pointer to this object, and the monitor may live on, so it must
    // not call back after destruction.
    g_signal_handler_disconnect(monitor_.get(), handler_);
}

ConnectionKinds NetworkConnectivityMonitor::currentKinds() const {
    // Without a network the interfaces are not consulted, even if some are up.
    if (!g_network_monitor_get_network_available(monitor_.get())) {
        return {ConnectionKind::none};
    }
    return connectionKindsFromSysfs(sysClassNet_);
}

core::Task<ConnectionKinds> NetworkConnectivityMonitor::checkConnectivity() {
    co_return currentKinds();
}

void NetworkConnectivityMonitor::onNetworkChanged(GNetworkMonitor*, gboolean, gpointer self) {
    auto* monitor = static_cast<NetworkConnectivityMonitor*>(self);
    ConnectionKinds kinds = monitor->currentKinds();
    if (kinds != monitor->lastReported_) {
        // Recorded before emitting, so a notification raised while listeners run is compared with
        // the new list.
        monitor->lastReported_ = kinds;
        monitor->changed.emit(kinds);
    }
}

}  // namespace vorn::platform
