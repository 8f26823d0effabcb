/*
 * Reads a small root-owned file in one go, checking type, owner and size on the open descriptor
 * rather than the path, so that the file checked is the file read.
 */
#include "host/route_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace route_state {

std::string Read(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    struct stat info {};
    std::string text;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0 &&
        info.st_size <= static_cast<off_t>(kMaxBytes)) {
        // The spare byte reveals an oversized file: filling it makes done kMaxBytes + 1, and the
        // text stays empty.
        char buffer[kMaxBytes + 1];
        std::size_t done = 0;
        while (done < sizeof buffer) {
            const ssize_t got = read(fd, buffer + done, sizeof buffer - done);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        // A file that grew past the limit since fstat is refused all the same.
        if (done <= kMaxBytes) {
            text.assign(buffer, done);
        }
    }
    close(fd);
    return text;
}

}  // namespace route_state
