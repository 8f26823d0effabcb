// Tests how the watchdog reads the route helper's state file: entries of every kind are planted in
// a temporary folder at the file's path and at its legacy fallback, and the reader must take only
// a root-owned regular file of at most 4 KiB, never block on a FIFO, never read a giant file, and
// consult the fallback only while the file itself is absent.
//
// Assumption: these tests run as root (as the test machines do), since only root can make the
// root-owned files the reader accepts and hand a file to another owner; elsewhere they fail
// saying so rather than passing on half the rules.
#include "app/platform/physical_network.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "tests/support/temp_folder.h"

namespace vorn::platform::physical_network {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;
const std::string kState = "ipv4_valid=1\nipv4_iface= eth0 \nipv4_gateway=192.0.2.1\n";

enum class Entry { none, file, link, fifo, folder, foreign, oversized, sparse };

struct ReadingCase {
    const char* name;
    Entry main;
    Entry legacy;
    // nullopt with `throws` false: the reader finds no state file.
    std::optional<std::string> interface;
    bool throws = false;
};

void PrintTo(const ReadingCase& c, std::ostream* out) {
    *out << c.name;
}

class RouteStateFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(geteuid(), 0u) << "the route-state reader accepts only root-owned files, and "
                                    "only root can make them: run this test as root";
        fs::create_directories(folder.path() / "run");
        fs::create_directories(folder.path() / "tmp");
    }

    fs::path mainFile() const { return folder.path() / "run" / "route_state.txt"; }
    fs::path legacyFile() const { return folder.path() / "tmp" / "route_state.txt"; }

    void plant(const fs::path& path, Entry entry) const {
        switch (entry) {
            case Entry::none:
                return;
            case Entry::file:
                std::ofstream(path) << kState;
                return;
            case Entry::link:
                std::ofstream(folder.path() / "elsewhere") << kState;
                fs::create_symlink(folder.path() / "elsewhere", path);
                return;
            case Entry::fifo:
                ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
                return;
            case Entry::folder:
                fs::create_directory(path);
                return;
            case Entry::foreign:
                std::ofstream(path) << kState;
                ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherUser), 0);
                return;
            case Entry::oversized:
                // The state line first, then padding one byte past the limit.
                std::ofstream(path)
                    << kState << std::string(kRouteStateMaxBytes + 1 - kState.size(), '#');
                return;
            case Entry::sparse:
                std::ofstream(path) << kState;
                ASSERT_EQ(truncate(path.c_str(), off_t{3} << 30), 0);
                return;
        }
    }

    TempFolder folder;
};

class RouteStateReading : public RouteStateFiles,
                          public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(RouteStateReading, TakesOnlyWhatTheHelperCouldHaveWritten) {
    const ReadingCase& c = GetParam();
    plant(mainFile(), c.main);
    plant(legacyFile(), c.legacy);
    if (c.throws) {
        EXPECT_THROW(recordedPhysicalInterface(mainFile(), legacyFile()), std::system_error);
    } else {
        EXPECT_EQ(recordedPhysicalInterface(mainFile(), legacyFile()), c.interface);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, RouteStateReading,
    ::testing::Values(
        ReadingCase{"the state file", Entry::file, Entry::none, "eth0"},
        ReadingCase{"nothing anywhere", Entry::none, Entry::none, std::nullopt},
        ReadingCase{"a link", Entry::link, Entry::none, std::nullopt, true},
        ReadingCase{"a FIFO, without waiting for a writer", Entry::fifo, Entry::none, std::nullopt,
                    true},
        ReadingCase{"a folder", Entry::folder, Entry::none, std::nullopt, true},
        ReadingCase{"another user's file", Entry::foreign, Entry::none, std::nullopt, true},
        ReadingCase{"one byte over 4 KiB", Entry::oversized, Entry::none, std::nullopt, true},
        ReadingCase{"3 GiB sparse, refused without reading", Entry::sparse, Entry::none,
                    std::nullopt, true},
        ReadingCase{"legacy file while the state file is absent", Entry::none, Entry::file, "eth0"},
        ReadingCase{"legacy FIFO while the state file is absent", Entry::none, Entry::fifo,
                    std::nullopt, true},
        ReadingCase{"legacy of another user while the state file is absent", Entry::none,
                    Entry::foreign, std::nullopt, true},
        ReadingCase{"legacy sparse file while the state file is absent", Entry::none, Entry::sparse,
                    std::nullopt, true},
        ReadingCase{"a state file hides whatever is planted at the legacy path", Entry::file,
                    Entry::fifo, "eth0"},
        ReadingCase{"a refused state file is not replaced by the legacy one", Entry::foreign,
                    Entry::file, std::nullopt, true}));

TEST_F(RouteStateFiles, AcceptsExactly4KiB) {
    const std::string line = "ipv4_iface=wan+1\n";
    std::ofstream(mainFile()) << std::string(kRouteStateMaxBytes - line.size(), '#') << "\n"
                              << line.substr(0, line.size() - 1);
    ASSERT_EQ(fs::file_size(mainFile()), kRouteStateMaxBytes);
    EXPECT_EQ(recordedPhysicalInterface(mainFile(), fs::path()), "wan+1");
}

TEST_F(RouteStateFiles, WithoutAFallbackAnAbsentFileIsNoState) {
    plant(legacyFile(), Entry::file);
    EXPECT_EQ(recordedPhysicalInterface(mainFile(), fs::path()), std::nullopt);
}

TEST(InterfaceNames, TakesWhatTheKernelAllowsAndStaysInTheFolder) {
    for (const char* name : {"eth0", "wan+1", "it's", "-x", "br-lan.10", "123456789012345"}) {
        EXPECT_TRUE(isPlainInterfaceName(name)) << name;
    }
    for (const char* name :
         {"", ".", "..", "a/b", "../eth0", "a b", "a\tb", "eth0\n", "1234567890123456"}) {
        EXPECT_FALSE(isPlainInterfaceName(name)) << name;
    }
}

}  // namespace
}  // namespace vorn::platform::physical_network
