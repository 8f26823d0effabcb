// Tests the host's answer to "is this machine set up for connecting": each missing piece on its
// own, from made-up facts, and the facts read from real files for the parts a user can arrange
// without root.
#include "host/setup_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

// The value only has to differ from 0 and 1000, the other ids these tests use, so that a wrong
// owner or group can't match it by accident.
constexpr gid_t kGroup = 1234;

// Fills in a stat result by hand, with no file on disk, so a root-owned setuid helper can be
// described by a test that doesn't run as root. Every field not set here stays zero.
struct stat HelperFile(uid_t owner, gid_t group, mode_t mode) {
    struct stat file {};
    // st_mode carries the file type beside the permission bits, so a mode such as 04750 alone
    // would not describe a regular file.
    file.st_mode = S_IFREG | mode;
    file.st_uid = owner;
    file.st_gid = group;
    return file;
}

// A machine after the one-time setup, in a fresh login.
SetupFacts ReadyFacts() {
    // is_root keeps its default, so these facts are judged by the rules for an ordinary user.
    SetupFacts facts;
    facts.xray_executable = true;
    facts.nft_present = true;
    // 04750 is the setuid bit, full access for the owner, read and execute for the group, and
    // nothing for others.
    facts.helper = HelperFile(0, kGroup, 04750);
    facts.group = kGroup;
    // The groups this login holds and the group's own member list are separate facts, because they
    // disagree when a user is added after logging in.
    facts.login_groups = {1000, kGroup};
    facts.group_lists_user = true;
    return facts;
}

TEST(SetupCheckTest, AMachineAfterTheSetupIsReady) {
    const SetupStatus status = EvaluateSetup(ReadyFacts());
    EXPECT_TRUE(status.Ready());
    EXPECT_FALSE(status.group_pending_login);
}

TEST(SetupCheckTest, EachMissingPieceIsReportedAlone) {
    struct Flags {
        bool xray_ready;
        bool helper_ready;
        bool in_group;
        bool group_pending_login;
    };
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer. Each one edits the
        // facts it is handed by reference.
        void (*change)(SetupFacts&);
        Flags expected;
    };
    const Case cases[] = {
        {"no xray", [](SetupFacts& f) { f.xray_executable = false; }, {false, true, true, false}},
        {"no helper", [](SetupFacts& f) { f.helper.reset(); }, {true, false, true, false}},
        {"helper not setuid",
         [](SetupFacts& f) { f.helper = HelperFile(0, kGroup, 0750); },
         {true, false, true, false}},
        {"helper owned by the user",
         [](SetupFacts& f) { f.helper = HelperFile(1000, kGroup, 04750); },
         {true, false, true, false}},
        {"helper in another group",
         [](SetupFacts& f) { f.helper = HelperFile(0, 0, 04750); },
         {true, false, true, false}},
        {"helper runnable by everyone",
         [](SetupFacts& f) { f.helper = HelperFile(0, kGroup, 04755); },
         {true, false, true, false}},
        {"helper is a directory",
         [](SetupFacts& f) { f.helper->st_mode = S_IFDIR | 04750; },
         {true, false, true, false}},
        {"user not in the group",
         [](SetupFacts& f) {
             // Both facts have to change. With group_lists_user left true this would be the next
             // case, where membership exists and only waits for a new login.
             f.login_groups = {1000};
             f.group_lists_user = false;
         },
         {true, true, false, false}},
        {"added to the group after this login",
         [](SetupFacts& f) { f.login_groups = {1000}; },
         {true, true, false, true}},
        {"no group at all",
         [](SetupFacts& f) {
             // Without a group the helper stops being ready too, though its file is unchanged: its
             // gid 1234 has nothing left to match. Hence two false flags from one missing piece.
             f.group.reset();
             f.login_groups = {1000};
             f.group_lists_user = false;
         },
         {true, false, false, false}},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh ready facts, so one case's change can't leak into the next.
        SetupFacts facts = ReadyFacts();
        c.change(facts);
        const SetupStatus status = EvaluateSetup(facts);
        EXPECT_EQ(status.xray_ready, c.expected.xray_ready) << c.what;
        EXPECT_EQ(status.helper_ready, c.expected.helper_ready) << c.what;
        EXPECT_EQ(status.in_group, c.expected.in_group) << c.what;
        EXPECT_EQ(status.group_pending_login, c.expected.group_pending_login) << c.what;
        // This holds for the pending login as well: being listed in the group isn't enough until
        // the session has it.
        EXPECT_FALSE(status.Ready()) << c.what;
    }
}

// The route helper's block needs nft: without it every connect fails, so it is a piece of the
// setup like the others, with its own command.
TEST(SetupCheckTest, MissingNftablesIsAPieceOfItsOwn) {
    SetupFacts facts = ReadyFacts();
    facts.nft_present = false;
    const SetupStatus status = EvaluateSetup(facts);
    EXPECT_FALSE(status.nftables_ready);
    EXPECT_TRUE(status.xray_ready && status.helper_ready && status.in_group);
    EXPECT_FALSE(status.Ready());
    EXPECT_TRUE(EvaluateSetup(ReadyFacts()).nftables_ready);

    // A second missing piece shows the order of the commands: nftables comes first, then the one
    // that restores the helper for that kind of install.
    SetupStatus also_no_helper = status;
    also_no_helper.helper_ready = false;
    const std::string xray = "/opt/vorn_vpn/xray";
    EXPECT_EQ(SetupFixCommands(status, SetupKind::source_tree, xray),
              std::vector<std::string>{"sudo apt install nftables"});
    EXPECT_EQ(SetupFixCommands(status, SetupKind::package, xray),
              std::vector<std::string>{"sudo apt install nftables"});
    // The extra parentheses around the expected vector keep the preprocessor from splitting the
    // macro's argument at the comma between the two strings.
    EXPECT_EQ(
        SetupFixCommands(also_no_helper, SetupKind::source_tree, xray),
        (std::vector<std::string>{"sudo apt install nftables", "sudo scripts/install-system"}));
    EXPECT_EQ(SetupFixCommands(also_no_helper, SetupKind::package, xray),
              (std::vector<std::string>{"sudo apt install nftables",
                                        "sudo apt install --reinstall vorn-vpn"}));
}

TEST(SetupCheckTest, TheCommandsThatCompleteTheSetupFollowHowTheBuildIsInstalled) {
    const auto status = [](bool xray, bool helper, bool group, bool pending) {
        SetupStatus s;
        // Set for every case, since otherwise the nftables command would join each expected list.
        s.nftables_ready = true;
        s.xray_ready = xray;
        s.helper_ready = helper;
        s.in_group = group;
        s.group_pending_login = pending;
        return s;
    };
    const std::string xray = "/opt/vorn_vpn/xray";
    // The order matters: a file capability belongs to the file itself, so setcap has to run after
    // install has put the new file in place.
    const std::vector<std::string> installXray{
        "sudo install -D -o root -g vorn-vpn -m 0750 /path/to/xray /opt/vorn_vpn/xray",
        "sudo setcap cap_net_admin+ep /opt/vorn_vpn/xray"};
    // $USER stays unexpanded in the text. The user's own shell fills it in before sudo runs, so it
    // names that user and not root.
    const std::string joinGroup = "sudo usermod -a -G vorn-vpn \"$USER\"";
    struct Case {
        const char* what;
        SetupStatus status;
        SetupKind kind;
        std::vector<std::string> commands;
    };
    // A pending login yields no command, as only logging in again helps. In a source tree one
    // script run covers both helper and group, while a package gets a separate command for each
    // piece, in a fixed order.
    const Case cases[] = {
        {"ready", status(true, true, true, false), SetupKind::source_tree, {}},
        {"ready, package", status(true, true, true, false), SetupKind::package, {}},
        {"only a new login missing", status(true, true, false, true), SetupKind::package, {}},
        {"no xray",
         status(false, true, true, false),
         SetupKind::source_tree,
         {"sudo scripts/install-system --xray /path/to/xray"}},
        {"no helper, no group",
         status(true, false, false, false),
         SetupKind::source_tree,
         {"sudo scripts/install-system"}},
        {"no xray, package", status(false, true, true, false), SetupKind::package, installXray},
        {"no group, package", status(true, true, false, false), SetupKind::package, {joinGroup}},
        {"nothing, package",
         status(false, false, false, false),
         SetupKind::package,
         {"sudo apt install --reinstall vorn-vpn", installXray[0], installXray[1], joinGroup}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetupFixCommands(c.status, c.kind, xray), c.commands) << c.what;
    }
}

// A locked /etc/resolv.conf makes the helper refuse every start: the machine is not ready, and
// the command that unlocks the file comes first, whatever else is missing.
TEST(SetupCheckTest, ALockedResolvConfIsAPieceOfItsOwn) {
    SetupStatus status = EvaluateSetup(ReadyFacts());
    // Starting from a ready status proves that the DNS fields set below are what turns Ready()
    // false.
    ASSERT_TRUE(status.Ready());
    status.dns_mode = "direct";
    status.dns_blocked = true;
    EXPECT_FALSE(status.Ready());
    const std::string xray = "/opt/vorn_vpn/xray";
    for (SetupKind kind : {SetupKind::source_tree, SetupKind::package}) {
        EXPECT_EQ(SetupFixCommands(status, kind, xray),
                  std::vector<std::string>{"sudo chattr -ia /etc/resolv.conf"});
    }
    status.xray_ready = false;
    const std::vector<std::string> both = SetupFixCommands(status, SetupKind::source_tree, xray);
    // Stops the test on a wrong size, because the next line indexes the vector.
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0], "sudo chattr -ia /etc/resolv.conf");
}

TEST(SetupCheckTest, RootNeedsOnlyARootOwnedHelper) {
    // The group and group_lists_user stay unset: root is ready without either.
    SetupFacts facts;
    facts.is_root = true;
    facts.xray_executable = true;
    facts.nft_present = true;
    facts.login_groups = {0};
    // 0755 has no setuid bit and 04755 lets everyone run the helper. Both are accepted for root,
    // while the ordinary user's cases above refuse such modes.
    for (mode_t mode : {04750, 04755, 0755}) {
        facts.helper = HelperFile(0, 0, mode);
        EXPECT_TRUE(EvaluateSetup(facts).Ready()) << std::oct << mode;
    }
    facts.helper = HelperFile(1000, 0, 04755);
    EXPECT_FALSE(EvaluateSetup(facts).helper_ready) << "a user's file never stands in for it";
    facts.helper.reset();
    EXPECT_FALSE(EvaluateSetup(facts).helper_ready);
}

TEST(SetupCheckTest, FactsComeFromTheFilesAndThisProcess) {
    vorn::platform::TempFolder folder;
    const std::string xray = (folder.path() / "xray").string();
    const std::string helper = (folder.path() / "helper").string();

    const std::string nft = (folder.path() / "nft").string();
    // Nothing has been created in the folder yet, so this first reading covers absent files.
    SetupFacts missing = GatherSetupFacts(xray, helper, nft);
    EXPECT_FALSE(missing.xray_executable);
    EXPECT_FALSE(missing.nft_present);
    EXPECT_FALSE(missing.helper.has_value());
    // The effective group is looked for by itself because getgroups() may leave it out of its
    // list.
    EXPECT_NE(std::find(missing.login_groups.begin(), missing.login_groups.end(), getegid()),
              missing.login_groups.end());

    // The unnamed stream closes at the end of the statement, so the file is complete before its
    // mode is changed and read.
    std::ofstream(xray) << "#!/bin/sh\n";
    std::ofstream(helper) << "#!/bin/sh\n";
    // Setting the mode explicitly keeps the result independent of the umask.
    ASSERT_EQ(chmod(xray.c_str(), 0644), 0);
    EXPECT_FALSE(GatherSetupFacts(xray, helper).xray_executable);

    ASSERT_EQ(chmod(xray.c_str(), 0755), 0);
    // No chmod follows, so nft has no execute bit and still counts as present, unlike xray, which
    // must be executable.
    std::ofstream(nft) << "#!/bin/sh\n";
    const SetupFacts present = GatherSetupFacts(xray, helper, nft);
    EXPECT_TRUE(present.xray_executable);
    EXPECT_TRUE(present.nft_present);
    ASSERT_TRUE(present.helper.has_value());
    // A helper the user made is never the installed one, whatever its mode.
    EXPECT_EQ(present.helper->st_uid, getuid());

    // A directory's execute bit means it can be searched, so a check of permissions alone would
    // take the folder for a runnable xray.
    EXPECT_FALSE(GatherSetupFacts(folder.path().string(), helper).xray_executable);
}

}  // namespace
