// /etc/resolv.conf itself: what it is and what it says, the direct mode's write over it, and the
// exact way back (security rule 13 in docs/architecture.md).

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "route_helper/helper.h"

namespace route_helper {

namespace {

constexpr const char* kResolvConf = "/etc/resolv.conf";
// The backup outlives a reboot, unlike /run: after one, repair still finds the original there.
constexpr const char* kBackupDirectory = "/var/lib/vorn_vpn";
// What the original was (kind, mode, owner); written last, so a backup without it is incomplete.
constexpr const char* kBackupRecord = "/var/lib/vorn_vpn/resolv.conf.backup";
// The original's bytes, or a symbolic link's own target text.
constexpr const char* kBackupOriginal = "/var/lib/vorn_vpn/resolv.conf.original";
// The file the helper wrote: the live file is still ours only while it is this, byte for byte.
constexpr const char* kBackupOurs = "/var/lib/vorn_vpn/resolv.conf.ours";
constexpr size_t kResolvConfMaxBytes = 64 * 1024;
constexpr const char* kMarker =
    "# Written by the Vorn-VPN route helper while the VPN is connected. The file it replaced is\n"
    "# kept in /var/lib/vorn_vpn/ and comes back on disconnect, or with\n"
    "# sudo vorn_vpn-helper repair (in /usr/libexec/vorn_vpn/ or /usr/local/libexec/vorn_vpn/)\n";

enum class Kind { file, symlink, missing };

struct Backup {
    Kind kind = Kind::missing;
    FileOwner owner;
    std::string original;
    std::string ours;
};

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::file:
            return "file";
        case Kind::symlink:
            return "symlink";
        case Kind::missing:
            break;
    }
    return "missing";
}

std::string backupRecordText(const Backup& backup) {
    return std::string("kind=") + kindName(backup.kind) +
           "\nmode=" + std::to_string(backup.owner.mode) +
           "\nuid=" + std::to_string(backup.owner.uid) +
           "\ngid=" + std::to_string(backup.owner.gid) + "\n";
}

// The backup as saved; none where any part is missing or not root's own.
std::optional<Backup> readBackup() {
    const OwnFile record = readOwnFile(kBackupRecord, 4096);
    const OwnFile original = readOwnFile(kBackupOriginal, kResolvConfMaxBytes);
    const OwnFile ours = readOwnFile(kBackupOurs, kResolvConfMaxBytes);
    if (directoryState(kBackupDirectory) != DirectoryState::trusted || !record.content ||
        !original.content || !ours.content) {
        return std::nullopt;
    }
    Backup backup;
    std::string kind;
    for (const std::string& line : lines(*record.content)) {
        const auto equals = line.find('=');
        const std::string key = line.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
        if (key == "kind") {
            kind = value;
        } else if (key == "mode") {
            backup.owner.mode = static_cast<mode_t>(decimal(value) & 07777);
        } else if (key == "uid") {
            backup.owner.uid = static_cast<uid_t>(decimal(value));
        } else if (key == "gid") {
            backup.owner.gid = static_cast<gid_t>(decimal(value));
        }
    }
    if (kind == "file") {
        backup.kind = Kind::file;
    } else if (kind == "symlink") {
        backup.kind = Kind::symlink;
    } else if (kind != "missing") {
        return std::nullopt;
    }
    backup.original = *original.content;
    backup.ours = *ours.content;
    return backup;
}

bool saveBackup(const Backup& backup) {
    const FileOwner privateFile{0600, 0, 0};
    return prepareDirectory(kBackupDirectory, 0700) &&
           replaceFile(kBackupOriginal, backup.original, privateFile) == 0 &&
           replaceFile(kBackupOurs, backup.ours, privateFile) == 0 &&
           replaceFile(kBackupRecord, backupRecordText(backup), privateFile) == 0;
}

void removeBackup() {
    unlink(kBackupRecord);
    unlink(kBackupOriginal);
    unlink(kBackupOurs);
}

bool isOurs(const ResolvConf& live, const Backup& backup) {
    return live.exists && !live.symlink && live.content == backup.ours;
}

// The original's options stay (timeouts, edns0, rotate); its name servers and search domains do
// not: every name goes to the tunnel's servers.
std::string ourFile(const std::vector<std::string>& servers, const std::string& original) {
    std::string text = kMarker + serverLines(servers);
    for (const std::string& line : lines(original)) {
        std::istringstream words(line);
        std::string keyword;
        if (words >> keyword && keyword == "options") {
            text += line + "\n";
        }
    }
    return text;
}

// A bind-mounted /etc/resolv.conf (containers, some sandboxes) cannot be renamed over (EBUSY):
// it is written in place instead, and keeps its own mode and owner.
int writeInPlace(const std::string& text) {
    const int fd = open(kResolvConf, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return errno;
    }
    const bool written = writeAll(fd, text) && fsync(fd) == 0;
    const int error = written ? 0 : errno;
    close(fd);
    return error;
}

int putFile(const std::string& text, const FileOwner& owner) {
    const int error = replaceFile(kResolvConf, text, owner);
    return error == EBUSY ? writeInPlace(text) : error;
}

// symlink() makes no link over an existing name, so the link is made under a fresh name and
// renamed into place, as a file would be.
int putSymlink(const std::string& target, const FileOwner& owner) {
    std::string temporary = std::string(kResolvConf) + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    close(fd);
    unlink(temporary.c_str());
    int error = 0;
    if (symlink(target.c_str(), temporary.c_str()) != 0) {
        return errno;
    }
    if (lchown(temporary.c_str(), owner.uid, owner.gid) != 0 ||
        rename(temporary.c_str(), kResolvConf) != 0) {
        error = errno;
        unlink(temporary.c_str());
    }
    return error;
}

bool isLocked(int fd) {
    int flags = 0;
    return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

}  // namespace

ResolvConf readResolvConf() {
    ResolvConf file;
    struct stat entry {};
    if (lstat(kResolvConf, &entry) != 0) {
        return file;
    }
    file.exists = true;
    file.owner = {static_cast<mode_t>(entry.st_mode & 07777), entry.st_uid, entry.st_gid};
    file.path = kResolvConf;
    if (S_ISLNK(entry.st_mode)) {
        file.symlink = true;
        char target[PATH_MAX];
        const ssize_t size = readlink(kResolvConf, target, sizeof target);
        file.linkTarget = size > 0 ? std::string(target, static_cast<size_t>(size)) : "";
        char* real = realpath(kResolvConf, nullptr);
        file.path = real != nullptr ? real : "";
        std::free(real);
    }
    const int fd = open(kResolvConf, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat opened {};
    if (fd >= 0 && fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        std::string content;
        if (readAtMost(fd, kResolvConfMaxBytes, content)) {
            file.content = content;
        }
        // A link is replaced by the rename, whatever the flags of the file it leads to.
        file.locked = !file.symlink && isLocked(fd);
    }
    if (fd >= 0) {
        close(fd);
    }
    return file;
}

std::string serverLines(const std::vector<std::string>& servers) {
    std::string text;
    for (const auto& server : servers) {
        text += "nameserver " + server + "\n";
    }
    return text;
}

std::vector<std::string> nameservers(const std::string& content) {
    std::vector<std::string> servers;
    for (const std::string& line : lines(content)) {
        std::istringstream words(line);
        std::string keyword;
        std::string value;
        if (words >> keyword >> value && keyword == "nameserver") {
            servers.push_back(value);
        }
    }
    return servers;
}

bool namesFirst(const std::string& content, const std::vector<std::string>& servers) {
    const std::vector<std::string> listed = nameservers(content);
    return listed.size() >= servers.size() &&
           std::equal(servers.begin(), servers.end(), listed.begin());
}

// Sleeps on inotify, not at intervals: the file is read again after each change in /etc (where a
// rename replaces it) and in the directory it leads to.
bool waitForNameservers(const std::vector<std::string>& servers, Clock::duration within) {
    const auto giveUp = std::min(Clock::now() + within, g_deadline);
    int notices = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const uint32_t events = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE;
    std::string directory = readResolvConf().path;
    directory = directory.substr(0, directory.rfind('/'));
    if (notices >= 0) {
        inotify_add_watch(notices, "/etc", events);
        if (!directory.empty() && directory != "/etc") {
            inotify_add_watch(notices, directory.c_str(), events);
        }
    }
    bool named = namesFirst(readResolvConf().content, servers);
    while (!named && Clock::now() < giveUp) {
        pollfd watched{notices, POLLIN, 0};
        // Without inotify the file is read again every 100 ms.
        const int wait =
            notices >= 0 ? millisecondsUntil(giveUp) : std::min(100, millisecondsUntil(giveUp));
        if (poll(&watched, 1, wait) < 0 && errno != EINTR) {
            break;
        }
        char buffer[4096];
        while (notices >= 0 && read(notices, buffer, sizeof buffer) > 0) {
        }
        named = namesFirst(readResolvConf().content, servers);
    }
    closeIfOpen(notices);
    return named;
}

bool writeResolvConf(const std::vector<std::string>& servers) {
    const ResolvConf live = readResolvConf();
    std::optional<Backup> backup = readBackup();
    if (backup && isOurs(live, *backup)) {
        return true;
    }
    if (live.locked) {
        notice(std::string(kResolvConf) +
               " is immutable or append-only; DNS was left as it is (the helper never lifts the "
               "flag)");
        return false;
    }
    const bool fresh = !backup;
    if (fresh) {
        backup = Backup{};
        backup->kind = !live.exists ? Kind::missing : live.symlink ? Kind::symlink : Kind::file;
        backup->owner = live.owner;
        backup->original = live.symlink ? live.linkTarget : live.content;
        backup->ours = ourFile(servers, live.content);
        if (!saveBackup(*backup)) {
            notice(std::string("could not keep a backup of ") + kResolvConf + " in " +
                   kBackupDirectory + "; DNS was left as it is");
            removeBackup();
            return false;
        }
    }
    const int error = putFile(backup->ours, FileOwner{0644, 0, 0});
    if (error != 0) {
        notice(std::string("could not write ") + kResolvConf + ": " + std::strerror(error));
        if (fresh) {
            removeBackup();
        }
        return false;
    }
    info(std::string(kResolvConf) + " names the tunnel's name servers");
    return true;
}

void restoreResolvConf() {
    const std::optional<Backup> backup = readBackup();
    if (!backup) {
        return;
    }
    const ResolvConf live = readResolvConf();
    if (!isOurs(live, *backup)) {
        // Somebody wrote a new one since (NetworkManager at a renewal, the user): it is theirs.
        notice(std::string("kept the ") + kResolvConf + " written since the VPN's");
        removeBackup();
        return;
    }
    int error = 0;
    switch (backup->kind) {
        case Kind::file:
            error = putFile(backup->original, backup->owner);
            break;
        case Kind::symlink:
            error = putSymlink(backup->original, backup->owner);
            break;
        case Kind::missing:
            error = unlink(kResolvConf) == 0 ? 0 : errno;
            break;
    }
    if (error != 0) {
        // The backup stays for the next stop or repair.
        notice(std::string("could not put back ") + kResolvConf + ": " + std::strerror(error));
        return;
    }
    removeBackup();
    info(std::string(kResolvConf) + " put back as it was");
}

}  // namespace route_helper
