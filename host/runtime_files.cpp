#include "host/runtime_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace runtime_files {
namespace {

constexpr mode_t kOwnerOnly = 0600;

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

}  // namespace

int OpenForAppend(const char* path) {
    return open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
}

void AppendLine(const std::string& path, const std::string& text) {
    int fd = OpenForAppend(path.c_str());
    if (fd < 0) {
        return;
    }
    std::string line = text + '\n';
    WriteAll(fd, line.data(), line.size());
    close(fd);
}

void Truncate(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
    if (fd >= 0) {
        close(fd);
    }
}

std::string ReadTail(const std::string& path, std::size_t max_bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string tail;
    off_t size = lseek(fd, 0, SEEK_END);
    if (size > 0) {
        auto total = static_cast<std::size_t>(size);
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
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
    if (fd < 0) {
        return false;
    }
    WriteAll(fd, data.data(), data.size());
    close(fd);
    return true;
}

}  // namespace runtime_files
