#include "host/runtime_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace runtime_files {
namespace {

constexpr mode_t kOwnerOnly = 0600;
constexpr mode_t kGroupAndOther = 077;
constexpr std::size_t kKeptTailBytes = 8192;

// The descriptor, or -1 when the path cannot be opened or holds anything but a regular file of
// ours (a FIFO, a directory, a device, another user's file). A second name for the file (a hard
// link someone made to a file of ours elsewhere, which passes every other test) refuses it too.
// Async-signal-safe.
int OpenOwnRegularFile(const char* path, int flags, struct stat* info) {
    int fd = open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kOwnerOnly);
    if (fd < 0) {
        return -1;
    }
    if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode) || info->st_uid != geteuid() ||
        info->st_nlink != 1) {
        close(fd);
        return -1;
    }
    return fd;
}

// For writing: a file of ours that others could read (made by an older version, say) becomes
// private too, and the descriptor blocks as usual again (it may become a child's output).
int OpenOwnFileForWriting(const char* path, int flags) {
    struct stat info {};
    int fd = OpenOwnRegularFile(path, flags, &info);
    if (fd < 0) {
        return -1;
    }
    if ((info.st_mode & kGroupAndOther) != 0) {
        fchmod(fd, kOwnerOnly);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Over `max_bytes`, the file keeps only its last kKeptTailBytes: the end is what tells why a
// connection failed. Writers that append (xray's O_APPEND output) go on at the new end; what
// they write between the read and the truncation is lost, which a debug log can afford.
void CapOpenFile(int fd, std::size_t max_bytes) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || static_cast<std::size_t>(info.st_size) <= max_bytes) {
        return;
    }
    const std::size_t keep = std::min(kKeptTailBytes, max_bytes);
    std::string tail(keep, '\0');
    const ssize_t got = pread(fd, tail.data(), keep, info.st_size - static_cast<off_t>(keep));
    if (got < 0) {
        return;
    }
    tail.resize(static_cast<std::size_t>(got));
    if (ftruncate(fd, 0) != 0) {
        return;
    }
    // A descriptor opened without O_APPEND would write at its old offset and leave a hole.
    lseek(fd, 0, SEEK_SET);
    WriteAll(fd, tail.data(), tail.size());
}

}  // namespace

bool EnsurePrivateDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool ours = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
    if (ours && (info.st_mode & kGroupAndOther) != 0) {
        ours = fchmod(fd, 0700) == 0;
    }
    close(fd);
    return ours;
}

int OpenForAppend(const char* path) {
    return OpenOwnFileForWriting(path, O_WRONLY | O_CREAT | O_APPEND);
}

void AppendLine(const std::string& path, const std::string& text, std::size_t max_bytes) {
    // Readable too: the cap keeps the file's end.
    int fd = OpenOwnFileForWriting(path.c_str(), O_RDWR | O_CREAT | O_APPEND);
    if (fd < 0) {
        return;
    }
    CapOpenFile(fd, max_bytes);
    std::string line = text + '\n';
    WriteAll(fd, line.data(), line.size());
    close(fd);
}

void CapSize(const std::string& path, std::size_t max_bytes) {
    struct stat info {};
    int fd = OpenOwnRegularFile(path.c_str(), O_RDWR, &info);
    if (fd < 0) {
        return;
    }
    CapOpenFile(fd, max_bytes);
    close(fd);
}

void Truncate(const std::string& path) {
    // Not O_TRUNC: that would empty another user's file before fstat could refuse it.
    int fd = OpenOwnFileForWriting(path.c_str(), O_WRONLY | O_CREAT);
    if (fd >= 0) {
        static_cast<void>(ftruncate(fd, 0));
        close(fd);
    }
}

std::string ReadTail(const std::string& path, std::size_t max_bytes) {
    struct stat info {};
    int fd = OpenOwnRegularFile(path.c_str(), O_RDONLY, &info);
    if (fd < 0) {
        return {};
    }
    std::string tail;
    if (info.st_size > 0) {
        auto total = static_cast<std::size_t>(info.st_size);
        std::size_t start = total > max_bytes ? total - max_bytes : 0;
        tail.resize(total - start);
        std::size_t done = 0;
        while (done < tail.size()) {
            ssize_t got =
                pread(fd, tail.data() + done, tail.size() - done, static_cast<off_t>(start + done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        tail.resize(done);
    }
    close(fd);
    return tail;
}

bool ReplaceWithPrivateFile(const std::string& path, const std::string& data) {
    unlink(path.c_str());
    int fd = OpenOwnFileForWriting(path.c_str(), O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0) {
        return false;
    }
    WriteAll(fd, data.data(), data.size());
    close(fd);
    return true;
}

}  // namespace runtime_files
