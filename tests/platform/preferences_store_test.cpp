// Tests the preferences store on a real file in a temporary folder: values written by one store
// are read back by another on the same file, forked processes write at the same time, and broken
// files are planted by hand to see that they are kept aside and the store starts empty.
#include "app/platform/preferences_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace vorn::platform {
namespace {

namespace fs = std::filesystem;

class PreferencesStoreTest : public ::testing::Test {
  protected:
    // The vorn_vpn folder is not created by the fixture. Tests that plant a file make it first;
    // the others leave that to the store.
    fs::path file() const { return folder.path() / "vorn_vpn" / "preferences.json"; }

    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(file().parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator gives names in no particular order; sorting lets a test compare the
        // whole list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // For an empty file the insertion sets the stream's fail bit, but str() still gives the empty
    // string, which the empty-file case relies on.
    static std::string contentsOf(const fs::path& path) {
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        return text.str();
    }

    TempFolder folder;
};

TEST_F(PreferencesStoreTest, EveryKindOfValueComesBackThroughTheFile) {
    PreferencesStore writer(file());
    writer.setBool("remember_me", true);
    // Milliseconds since the epoch need more than 32 bits, so a narrower integer anywhere on the
    // way would show.
    writer.setInt("vpn_start_time", 1715900000123);
    writer.setString("language_code", "fa");
    writer.setStringList("selected_apps", {"/usr/bin/firefox", "curl"});
    writer.setStringList("empty_list", {});

    PreferencesStore reader(file());
    EXPECT_EQ(reader.getBool("remember_me"), true);
    EXPECT_EQ(reader.getInt("vpn_start_time"), 1715900000123);
    EXPECT_EQ(reader.getString("language_code"), "fa");
    EXPECT_EQ(reader.getStringList("selected_apps"),
              (std::vector<std::string>{"/usr/bin/firefox", "curl"}));
    // A stored empty list comes back as an empty list, distinct from the nullopt of a key that was
    // never set.
    EXPECT_EQ(reader.getStringList("empty_list"), std::vector<std::string>{});
    EXPECT_EQ(reader.getString("theme_mode"), std::nullopt);
    EXPECT_FALSE(reader.containsKey("theme_mode"));

    // The reader was opened before this removal and must notice it, so a store may not go on
    // answering from what it read earlier.
    writer.remove("language_code");
    EXPECT_FALSE(reader.containsKey("language_code"));
    EXPECT_EQ(reader.getBool("remember_me"), true);
}

// A value of the wrong kind throws instead of reading as absent, and nothing is converted: the
// string "7" is not an integer.
TEST_F(PreferencesStoreTest, AnEntryOfAnotherKindIsAFailureOfTheRead) {
    PreferencesStore store(file());
    store.setBool("flag", true);
    store.setString("text", "7");
    store.setStringList("list", {"a"});
    EXPECT_THROW(store.getString("flag"), PreferenceTypeError);
    EXPECT_THROW(store.getInt("text"), PreferenceTypeError);
    EXPECT_THROW(store.getBool("list"), PreferenceTypeError);
    EXPECT_THROW(store.getStringList("text"), PreferenceTypeError);

    // Replaces the file behind the open store. One number spoils the whole list, 7.0 is a real
    // even though its value is whole, and 18446744073709551615 is 2^64 - 1, beyond a signed 64-bit
    // integer.
    std::ofstream(file()) << R"({"mixed": ["a", 1], "real": 7.0, "huge": 18446744073709551615})";
    EXPECT_THROW(store.getStringList("mixed"), PreferenceTypeError);
    EXPECT_THROW(store.getInt("real"), PreferenceTypeError);
    EXPECT_THROW(store.getInt("huge"), PreferenceTypeError);
}

TEST_F(PreferencesStoreTest, FileIsPrivateToTheUser) {
    fs::create_directories(file().parent_path());
    std::ofstream(file()) << "{}";
    // Set explicitly so the starting mode does not depend on the umask. The store's write must
    // then tighten a file that already exists.
    chmod(file().c_str(), 0644);
    PreferencesStore store(file());
    store.setString("device_uid", "ENC1:abc");
    struct stat info {};
    ASSERT_EQ(stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PreferencesStoreTest, CreatesItsFolderPrivateToTheUser) {
    PreferencesStore store(file());
    store.setBool("remember_me", false);
    struct stat info {};
    ASSERT_EQ(stat(file().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

class UnreadableFile : public PreferencesStoreTest,
                       public ::testing::WithParamInterface<std::string> {};

TEST_P(UnreadableFile, IsKeptAsideAndTheStoreStartsEmpty) {
    fs::create_directories(file().parent_path());
    std::ofstream(file()) << GetParam();
    PreferencesStore store(file());
    EXPECT_EQ(store.getBool("remember_me"), std::nullopt);

    std::vector<std::string> entries = folderEntries();
    // Only the prefix of the name is fixed here; what follows it is left open.
    auto aside = std::find_if(entries.begin(), entries.end(), [](const std::string& name) {
        return name.rfind("preferences.json.corrupt-", 0) == 0;
    });
    ASSERT_NE(aside, entries.end());
    EXPECT_EQ(contentsOf(file().parent_path() / *aside), GetParam());
    // The broken file was moved, not copied, so its name is free for the write below.
    EXPECT_FALSE(fs::exists(file()));

    store.setString("language_code", "ru");
    EXPECT_EQ(store.getString("language_code"), "ru");
}

// An object cut off in the middle, an empty file, valid JSON whose root is not an object, and
// bytes that are not UTF-8.
INSTANTIATE_TEST_SUITE_P(Contents, UnreadableFile,
                         ::testing::Values(R"({"remember_me": true, "language_co)", "",
                                           R"(["remember_me", true])", "\xff\xfe garbage"));

// Each child writes its own keys as fast as it can once both are ready.
void writeKeys(const fs::path& file, const std::string& prefix, int count, int startSignal) {
    // Blocks until the parent sends a byte. End of file instead means the parent went away, and
    // the child gives up. _exit keeps the child from returning into the test it was forked from.
    char go = 0;
    if (read(startSignal, &go, 1) != 1) {
        _exit(2);
    }
    PreferencesStore store(file);
    for (int i = 0; i < count; ++i) {
        store.setInt(prefix + std::to_string(i), i);
    }
    _exit(0);
}

TEST_F(PreferencesStoreTest, TwoProcessesWritingAtOnceLoseNoKey) {
    constexpr int kWrites = 150;
    // Neither child writes this key, so it survives only if each write keeps what is already in
    // the file.
    PreferencesStore(file()).setString("written_before", "kept");
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (const char* prefix : {"first_", "second_"}) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // While the child held its own copy of the write end, its read could never see end of
            // file.
            close(start[1]);
            writeKeys(file(), prefix, kWrites, start[0]);
        }
        children.push_back(child);
    }
    close(start[0]);
    // One byte for each child, sent only after both forks so that their writes overlap.
    ASSERT_EQ(write(start[1], "gg", 2), 2);
    close(start[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    PreferencesStore store(file());
    EXPECT_EQ(store.getString("written_before"), "kept");
    int missing = 0;
    for (const char* prefix : {"first_", "second_"}) {
        for (int i = 0; i < kWrites; ++i) {
            // An absent key gives nullopt, which differs from every number, so lost and wrong
            // values both count among the 300 keys.
            missing += store.getInt(prefix + std::to_string(i)) != i;
        }
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(folderEntries(),
              (std::vector<std::string>{"preferences.json", "preferences.json.lock"}))
        << "a temporary file was left behind";
}

}  // namespace
}  // namespace vorn::platform
