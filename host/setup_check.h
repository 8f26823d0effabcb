// Whether this machine is set up for connecting, as the user who runs the program sees it: the
// one-time system setup installs xray, the route helper (setuid root, for the group only) and
// puts the user in the group. Answered to the app's "checkSetup" so that a connect on a machine
// that lacks a piece says what is missing instead of failing half-way.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

inline constexpr char kSetupGroupName[] = "vorn-vpn";

// What the system says, gathered in one place so the rules below can be tested with any facts.
struct SetupFacts {
    // xray exists as a regular file that this user may execute.
    bool xray_executable = false;
    // nft, which the route helper's block runs, exists as a regular file.
    bool nft_present = false;
    // The route helper's file; nullopt when there is none.
    std::optional<struct stat> helper;
    // The group's id; nullopt when the group does not exist.
    std::optional<gid_t> group;
    // The groups this process runs with: those of the login it was started in.
    std::vector<gid_t> login_groups;
    // The group database names the user as a member (or as the primary group): true after the
    // setup even before the user has logged in again.
    bool group_lists_user = false;
    // The program runs as root, who needs neither the group nor the set-user-ID bit.
    bool is_root = false;
};

struct SetupStatus {
    bool xray_ready = false;
    // Without nftables the route helper refuses every start (exit 16).
    bool nftables_ready = false;
    bool helper_ready = false;
    bool in_group = false;
    // In the group database, not yet in this login: logging in again is the fix.
    bool group_pending_login = false;
    // Who a session hands the tunnel's name servers to, as the helper's `dns-mode` says (empty
    // when it could not tell), and whether /etc/resolv.conf refuses every change, which makes
    // the helper refuse a start (exit 19).
    std::string dns_mode;
    bool dns_blocked = false;

    // The commands that complete the setup, in order (see SetupFixCommands).
    std::vector<std::string> fix_commands;

    bool Ready() const {
        return xray_ready && nftables_ready && helper_ready && in_group && !dns_blocked;
    }
};

// How this build is installed, which decides what completes its setup: from the source tree by
// scripts/install-system, or by the Debian package, which brings the helper and the group along.
enum class SetupKind { source_tree, package };

// The setup of the build being compiled (VORN_SETUP_FROM_PACKAGE).
inline constexpr SetupKind kBuildSetupKind =
    VORN_SETUP_FROM_PACKAGE ? SetupKind::package : SetupKind::source_tree;

// The flags only; fix_commands stays empty.
SetupStatus EvaluateSetup(const SetupFacts& facts);

// The commands that complete the setup described by `status`, for a build installed the `kind`
// way with xray expected at `xray_install_path`: none for a ready machine, nor for one that only
// waits for the user's next login. A locked /etc/resolv.conf is the user's to unlock: the helper
// never lifts the flags itself.
std::vector<std::string> SetupFixCommands(const SetupStatus& status, SetupKind kind,
                                          const std::string& xray_install_path);

inline constexpr char kNftPath[] = "/usr/sbin/nft";
// Takes the immutable and append-only flags off the file.
inline constexpr char kUnlockResolvConfCommand[] = "sudo chattr -ia /etc/resolv.conf";

// The facts for `xray_path` and `helper_path` (the paths the engine would run), `nft_path` (the
// fixed path the helper runs) and the group kSetupGroupName, for the user this process runs as.
// The user and group look-ups go through NSS, which may ask a directory service over the
// network: never on the main loop. Safe on any thread (the reentrant look-ups).
SetupFacts GatherSetupFacts(const std::string& xray_path, const std::string& helper_path,
                            const std::string& nft_path = kNftPath);

// GatherSetupFacts or a stand-in (tests).
using SetupFactsReader = std::function<SetupFacts(
    const std::string& xray_path, const std::string& helper_path, const std::string& nft_path)>;
