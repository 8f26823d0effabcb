// Settings of the host program: a compiled-in default, overridden by
// $XDG_CONFIG_HOME/vorn_vpn/settings.ini (group "vorn_vpn", shared with the app library),
// overridden by the environment.
#pragma once

#include <string>

struct HostSettings {
    // Fetched through the tunnel to prove that it carries traffic; the page itself is discarded.
    // Key "ip_echo_url" in settings.ini, variable VORN_VPN_IP_ECHO_URL.
    std::string ip_echo_url;
};

inline constexpr char kDefaultIpEchoUrl[] = "https://api.ipify.org";

HostSettings LoadHostSettings();
