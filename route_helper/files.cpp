// The files the helper keeps as root: written whole or not at all, and read only when they are
// root's own (security rule 2 in docs/architecture.md).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "route_helper/helper.h"

namespace route_helper {

bool writeAll(int fd, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        written += static_cast<size_t>(count);
    }
    return true;
}

// A directory of the helper's is trusted only while nobody but root can change what it holds: a
// real directory (not a link), owned by root, writable by neither group nor others.
DirectoryState directoryState(const char* path) {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? DirectoryState::missing : DirectoryState::untrusted;
    }
    struct stat info {};
    const bool trusted = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == 0 &&
                         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    close(fd);
    return trusted ? DirectoryState::trusted : DirectoryState::untrusted;
}

// Reads at most `limit` bytes; false on a read error.
bool readAtMost(int fd, size_t limit, std::string& content) {
    char buffer[512];
    while (content.size() < limit) {
        const ssize_t count = read(fd, buffer, std::min(sizeof buffer, limit - content.size()));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            break;
        }
        content.append(buffer, static_cast<size_t>(count));
    }
    return true;
}

bool prepareDirectory(const char* path, mode_t mode) {
    if (mkdir(path, mode) != 0 && errno != EEXIST) {
        return false;
    }
    return directoryState(path) == DirectoryState::trusted;
}

// Only a regular file owned by root, no larger than `limit`, counts. The checks are made on the
// opened descriptor so the entry cannot be swapped between check and read, and opening never
// blocks: a FIFO at the path would otherwise hold the helper until someone wrote to it. A planted
// giant file is refused without being read.
OwnFile readOwnFile(const char* path, size_t limit) {
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return {errno != ENOENT, std::nullopt};
    }
    struct stat info {};
    std::string content;
    const bool usable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0 &&
                        info.st_size <= static_cast<off_t>(limit) &&
                        readAtMost(fd, limit + 1, content) && content.size() <= limit;
    close(fd);
    if (!usable) {
        return {true, std::nullopt};
    }
    return {true, content};
}

// The file is created exclusively under a fresh name next to `path` and renamed into place, so
// the path never holds a half-written file: a helper killed mid-write would otherwise leave, say,
// a state whose missing gateway line makes the next stop replace a working default route with a
// broken one. rename() replaces whatever entry is at the path, a symbolic link included, without
// following it. 0, or the errno of the step that failed.
int replaceFile(const std::string& path, const std::string& text, const FileOwner& owner) {
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    bool written = fchown(fd, owner.uid, owner.gid) == 0 && fchmod(fd, owner.mode) == 0 &&
                   writeAll(fd, text) && fsync(fd) == 0;
    int error = written ? 0 : errno;
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(temporary.c_str());
    }
    return error;
}

}  // namespace route_helper
