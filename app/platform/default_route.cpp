#include "app/platform/default_route.h"

#include <fstream>
#include <sstream>
#include <string>

namespace vorn::platform {
namespace {

constexpr unsigned long kRouteUp = 0x0001;
constexpr unsigned long kRouteReject = 0x0200;

bool usable(const std::string& device, const std::string& flags) {
    const unsigned long value = std::stoul(flags, nullptr, 16);
    return device != "lo" && (value & kRouteUp) != 0 && (value & kRouteReject) == 0;
}

// Iface Destination Gateway Flags RefCnt Use Metric Mask ..., after one line of headings.
bool hasIpv4Default(const std::filesystem::path& table) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string device, destination, gateway, flags, refs, use, metric, mask;
        if (fields >> device >> destination >> gateway >> flags >> refs >> use >> metric >> mask &&
            destination == "00000000" && mask == "00000000" && usable(device, flags)) {
            return true;
        }
    }
    return false;
}

// Destination, its prefix length, source, its prefix length, next hop, metric, references, use,
// flags, device.
bool hasIpv6Default(const std::filesystem::path& table) {
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string destination, length, source, sourceLength, next, metric, refs, use, flags,
            device;
        if (fields >> destination >> length >> source >> sourceLength >> next >> metric >> refs >>
                use >> flags >> device &&
            destination == std::string(32, '0') && length == "00" && usable(device, flags)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool hasDefaultRoute(const std::filesystem::path& procNetRoute,
                     const std::filesystem::path& procNetIpv6Route) {
    try {
        return hasIpv4Default(procNetRoute) || hasIpv6Default(procNetIpv6Route);
    } catch (const std::exception&) {
        // A field that is no number: not a table the kernel wrote.
        return false;
    }
}

}  // namespace vorn::platform
