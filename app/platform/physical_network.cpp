#include "app/platform/physical_network.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <regex>
#include <system_error>

#include "app/core/text.h"

namespace vorn::platform::physical_network {
namespace {

// The whole file, or nullopt when it does not exist. Read with plain system calls because a
// failed read must be told apart from an empty file: sysfs answers EINVAL for the carrier of an
// interface that is administratively down.
std::optional<std::string> readFile(const std::filesystem::path& path, bool followLinks) {
    const int flags = O_RDONLY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw std::system_error(errno, std::generic_category(), path.string());
    }
    std::string content;
    std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), path.string());
        }
        if (got == 0) {
            break;
        }
        content.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

}  // namespace

bool isPlainInterfaceName(std::string_view name) {
    if (name.empty() || name.size() > 15 || name.front() == '-' || name == "." || name == "..") {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return g_ascii_isalnum(c) || c == '_' || c == '.' || c == '@' || c == '-';
    });
}

std::optional<std::string> recordedPhysicalInterface(const std::filesystem::path& routeStateFile) {
    std::optional<std::string> content = readFile(routeStateFile, false);
    if (!content) {
        return std::nullopt;
    }
    constexpr std::string_view kPrefix = "ipv4_iface=";
    std::string_view rest = *content;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (line.substr(0, kPrefix.size()) == kPrefix) {
            return core::trimmedText(line.substr(kPrefix.size()));
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return std::string();
}

std::string defaultRouteDevice(std::string_view ipRouteOutput) {
    static const std::regex kDevice(R"(\bdev\s+(\S+))");
    const std::string output(ipRouteOutput);
    std::smatch match;
    if (std::regex_search(output, match, kDevice)) {
        return core::trimmedText(match.str(1));
    }
    return std::string();
}

InterfaceReading readInterface(const std::filesystem::path& sysClassNet, const std::string& name) {
    InterfaceReading reading;
    // /sys/class/net/<name> is itself a link into /sys/devices, so links are followed here.
    reading.operState =
        core::trimmedText(readFile(sysClassNet / name / "operstate", true).value_or(""));
    std::transform(reading.operState.begin(), reading.operState.end(), reading.operState.begin(),
                   g_ascii_tolower);
    reading.carrier =
        core::trimmedText(readFile(sysClassNet / name / "carrier", true).value_or(""));
    reading.up = reading.operState == "up" && (reading.carrier.empty() || reading.carrier == "1");
    return reading;
}

}  // namespace vorn::platform::physical_network
