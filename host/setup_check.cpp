/*
 * Decides whether the machine can connect and which commands would complete its setup.
 * GatherSetupFacts does the system look-ups, EvaluateSetup turns those facts into flags, and
 * SetupFixCommands turns the flags into shell commands, so the last two depend on their arguments
 * alone. EvaluateSetup does not touch dns_mode, dns_blocked or fix_commands; dns_blocked must be
 * filled in before SetupFixCommands is called, or the unlock command is left out.
 */
#include "host/setup_check.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

SetupStatus EvaluateSetup(const SetupFacts& facts) {
    SetupStatus status;
    status.xray_ready = facts.xray_executable;
    status.nftables_ready = facts.nft_present;
    // For root, any one execute bit on a regular, root-owned helper is enough, and
    // group_pending_login stays false.
    if (facts.is_root) {
        status.in_group = true;
        status.helper_ready = facts.helper && S_ISREG(facts.helper->st_mode) &&
                              facts.helper->st_uid == 0 && (facts.helper->st_mode & 0111) != 0;
        return status;
    }
    const auto in = [&facts](gid_t gid) {
        return std::find(facts.login_groups.begin(), facts.login_groups.end(), gid) !=
               facts.login_groups.end();
    };
    status.in_group = facts.group && in(*facts.group);
    // If the group's id is 990, the database lists the user and the login has only 1000, this is
    // pending; once a new login carries 990, in_group is true and pending false.
    status.group_pending_login = facts.group && !status.in_group && facts.group_lists_user;
    // The helper runs as root for whoever may execute it, so it counts as installed only in the
    // form the setup gives it: root's, setuid, and executable through the group alone.
    if (facts.helper && facts.group) {
        const struct stat& helper = *facts.helper;
        status.helper_ready = S_ISREG(helper.st_mode) && helper.st_uid == 0 &&
                              (helper.st_mode & S_ISUID) != 0 && (helper.st_mode & S_IXGRP) != 0 &&
                              (helper.st_mode & S_IXOTH) == 0 && helper.st_gid == *facts.group;
    }
    return status;
}

std::vector<std::string> SetupFixCommands(const SetupStatus& status, SetupKind kind,
                                          const std::string& xray_install_path) {
    // A user who only has to log in again is not missing from the group, as a second usermod would
    // change nothing.
    const bool group_missing = !status.in_group && !status.group_pending_login;
    std::vector<std::string> commands;
    // A system package either way; the setup script does not install packages.
    if (!status.nftables_ready) {
        commands.emplace_back("sudo apt install nftables");
    }
    if (status.dns_blocked) {
        commands.emplace_back(kUnlockResolvConfCommand);
    }
    // Commands gathered so far are still returned, since nftables and the locked file are
    // independent of the pieces tested here.
    if (status.xray_ready && status.helper_ready && !group_missing) {
        return commands;
    }
    if (kind == SetupKind::source_tree) {
        // The setup script puts every other piece in place at once.
        commands.push_back(std::string("sudo scripts/install-system") +
                           (status.xray_ready ? "" : " --xray /path/to/xray"));
        return commands;
    }
    if (!status.helper_ready) {
        // The package installs the helper and its override; only a damaged install lacks them.
        commands.emplace_back("sudo apt install --reinstall vorn-vpn");
    }
    if (!status.xray_ready) {
        commands.push_back(std::string("sudo install -D -o root -g ") + kSetupGroupName +
                           " -m 0750 /path/to/xray " + xray_install_path);
        // This has to follow the install command: file capabilities belong to the file itself, and
        // putting a new one in its place drops them.
        commands.push_back("sudo setcap cap_net_admin+ep " + xray_install_path);
    }
    if (group_missing) {
        // $USER stays unexpanded for the shell in which the user runs the command.
        commands.push_back(std::string("sudo usermod -a -G ") + kSetupGroupName + " \"$USER\"");
    }
    return commands;
}

namespace {

// A buffer for the reentrant look-ups, grown while they say it is too small.
template <class Entry, class LookUp>
std::optional<Entry> LookUpEntry(LookUp look_up, std::vector<char>& buffer) {
    // The buffer doubles from 4096 bytes on each ERANGE up to 1 MiB, where a further ERANGE counts
    // as not found. It belongs to the caller because the returned entry's strings and member list
    // point into it, so it must outlive the entry and not be reused meanwhile.
    buffer.resize(4096);
    for (;;) {
        Entry entry{};
        Entry* found = nullptr;
        const int error = look_up(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr) {
            return std::nullopt;
        }
        return entry;
    }
}

bool UserListedIn(const struct group& entry, gid_t gid) {
    std::vector<char> buffer;
    const uid_t uid = getuid();
    const std::optional<struct passwd> user = LookUpEntry<struct passwd>(
        [uid](struct passwd* out, char* data, std::size_t size, struct passwd** found) {
            return getpwuid_r(uid, out, data, size, found);
        },
        buffer);
    if (!user) {
        return false;
    }
    // A primary group is recorded in the user's own entry and often not in the group's member
    // list, so it is compared separately.
    if (user->pw_gid == gid) {
        return true;
    }
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (std::strcmp(*member, user->pw_name) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

SetupFacts GatherSetupFacts(const std::string& xray_path, const std::string& helper_path,
                            const std::string& nft_path) {
    SetupFacts facts;
    struct stat file {};
    facts.xray_executable = stat(xray_path.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
                            access(xray_path.c_str(), X_OK) == 0;
    facts.nft_present = stat(nft_path.c_str(), &file) == 0 && S_ISREG(file.st_mode);
    if (stat(helper_path.c_str(), &file) == 0) {
        facts.helper = file;
    }
    std::vector<char> buffer;
    const std::optional<struct group> entry = LookUpEntry<struct group>(
        [](struct group* out, char* data, std::size_t size, struct group** found) {
            return getgrnam_r(kSetupGroupName, out, data, size, found);
        },
        buffer);
    if (entry) {
        facts.group = entry->gr_gid;
        // UserListedIn uses a buffer of its own, which keeps the member list behind entry intact
        // while it is searched.
        facts.group_lists_user = UserListedIn(*entry, entry->gr_gid);
    }
    // The first call only asks for the number of groups. Should the second fail and return -1, max
    // turns that into an empty list instead of a huge size.
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        facts.login_groups.resize(static_cast<std::size_t>(count));
        facts.login_groups.resize(
            static_cast<std::size_t>(std::max(0, getgroups(count, facts.login_groups.data()))));
    }
    // POSIX leaves open whether getgroups includes the effective group, so it is added here; a
    // duplicate does no harm to the search in EvaluateSetup.
    facts.login_groups.push_back(getegid());
    facts.is_root = getuid() == 0;
    return facts;
}
