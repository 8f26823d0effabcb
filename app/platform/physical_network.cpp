#include "app/platform/physical_network.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <regex>
#include <system_error>

#include "app/core/text.h"

namespace vorn::platform::physical_network {
namespace {

// The whole sysfs file, or nullopt when it does not exist. Read with plain system calls because a
// failed read must be told apart from an empty file: sysfs answers EINVAL for the carrier of an
// interface that is administratively down.
std::optional<std::string> readSysFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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

[[noreturn]] void refuse(int error, const std::filesystem::path& path, const char* why) {
    throw std::system_error(error, std::generic_category(), path.string() + ": " + why);
}

// The route-state file, or nullopt when it does not exist. Anyone can plant an entry under /tmp:
// the open neither follows a link nor waits for a FIFO's writer, the checks are made on the
// opened descriptor, and no more than kRouteStateMaxBytes + 1 bytes are ever read.
std::optional<std::string> readRouteStateFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw std::system_error(errno, std::generic_category(), path.string());
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        throw std::system_error(errno, std::generic_category(), path.string());
    }
    if (!S_ISREG(info.st_mode)) {
        refuse(EINVAL, path, "not a regular file");
    }
    if (info.st_uid != 0) {
        refuse(EPERM, path, "not owned by root");
    }
    if (info.st_size > static_cast<off_t>(kRouteStateMaxBytes)) {
        refuse(EFBIG, path, "larger than a route state");
    }
    std::string content;
    std::array<char, 1024> buffer;
    while (content.size() <= kRouteStateMaxBytes) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw std::system_error(errno, std::generic_category(), path.string());
        }
        if (got == 0) {
            return content;
        }
        content.append(buffer.data(), static_cast<std::size_t>(got));
    }
    refuse(EFBIG, path, "larger than a route state");
}

}  // namespace

bool isPlainInterfaceName(std::string_view name) {
    if (name.empty() || name.size() > 15 || name == "." || name == "..") {
        return false;
    }
    // Any other byte is safe in a path component; the kernel refuses white space in names.
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '/' || c == '\0' || g_ascii_isspace(c); });
}

std::optional<std::string> recordedValue(const std::filesystem::path& routeStateFile,
                                         const std::filesystem::path& legacyRouteStateFile,
                                         std::string_view key) {
    std::optional<std::string> content = readRouteStateFile(routeStateFile);
    if (!content && !legacyRouteStateFile.empty()) {
        content = readRouteStateFile(legacyRouteStateFile);
    }
    if (!content) {
        return std::nullopt;
    }
    const std::string prefix = std::string(key) + "=";
    std::string_view rest = *content;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (line.substr(0, prefix.size()) == prefix) {
            return core::trimmedText(line.substr(prefix.size()));
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return std::string();
}

std::optional<std::string> recordedValue(const std::filesystem::path& routeStateFile,
                                         std::string_view key) {
    const bool installed = routeStateFile == kRouteStateFile;
    return recordedValue(
        routeStateFile,
        installed ? std::filesystem::path(kLegacyRouteStateFile) : std::filesystem::path(), key);
}

std::optional<std::string> recordedPhysicalInterface(
    const std::filesystem::path& routeStateFile,
    const std::filesystem::path& legacyRouteStateFile) {
    // The uplink the server is pinned through now, once a network change moved it.
    std::optional<std::string> pinned =
        recordedValue(routeStateFile, legacyRouteStateFile, "pinned_ipv4_iface");
    if (pinned && !pinned->empty()) {
        return pinned;
    }
    return recordedValue(routeStateFile, legacyRouteStateFile, "ipv4_iface");
}

std::optional<std::string> recordedPhysicalInterface(const std::filesystem::path& routeStateFile) {
    const bool installed = routeStateFile == kRouteStateFile;
    return recordedPhysicalInterface(
        routeStateFile,
        installed ? std::filesystem::path(kLegacyRouteStateFile) : std::filesystem::path());
}

bool recordedBlock(const std::filesystem::path& routeStateFile) {
    try {
        return recordedValue(routeStateFile, "block") == "1";
    } catch (const std::system_error&) {
        return false;
    }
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
        core::trimmedText(readSysFile(sysClassNet / name / "operstate").value_or(""));
    std::transform(reading.operState.begin(), reading.operState.end(), reading.operState.begin(),
                   g_ascii_tolower);
    reading.carrier = core::trimmedText(readSysFile(sysClassNet / name / "carrier").value_or(""));
    reading.up = reading.operState == "up" && (reading.carrier.empty() || reading.carrier == "1");
    return reading;
}

}  // namespace vorn::platform::physical_network
