// Tests the device identifier with machine-id files and a preferences file in a temporary folder
// of the test's own, and the console print captured; the expected digest is a fixed SHA-256
// vector, not recomputed by the test.
#include <gtest/gtest.h>

#include <fstream>

#include "app/core/testing/run_task.h"
#include "app/services/device_identity_service.h"
#include "app/utils/console_print.h"
#include "app/utils/log_masking.h"
#include "app/utils/security_key.h"
#include "tests/support/temp_folder.h"

namespace vorn {
namespace {

using core::testing::runTask;

constexpr const char* kMachineId = "0123456789abcdef0123456789abcdef";
// SHA-256 of "linux:0123456789abcdef0123456789abcdef".
constexpr const char* kDerivedUid =
    "0434c62c29ad65e63b378f6aac191efc632faf91c7dac8aa9a6fd59b05eaeef0";

// An empty text passes too, so the callers check the length as well.
bool isLowerHex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

class DeviceIdentityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The line arrives as a view, so it is copied into a string that can be inspected after
        // the print call has ended.
        setConsolePrinter([this](std::string_view line) { printed.emplace_back(line); });
    }
    // The printer holds this fixture's address; replacing it keeps a later print from reaching a
    // destroyed object.
    void TearDown() override { setConsolePrinter({}); }

    // The temporary stream truncates an existing file and closes at the end of the statement, so
    // the service reads the complete new text.
    void writeFile(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path) << text;
    }
    // A missing key reads as "", which decodes to "", so it fails the caller's comparison instead
    // of throwing. A value stored unscrambled does throw here, so each use also checks that the
    // value was encoded.
    std::string storedPlain(const char* key) {
        return SecurityKey().decodeWithKey(preferences.getString(key).value_or(""));
    }
    DeviceIdentityResult identify() { return runTask(service.getOrCreateDeviceUid()); }

    // The order of these members matters, as they are built from top to bottom: the paths and the
    // preferences need the folder, and the service needs the preferences and both paths. Each test
    // gets a new fixture and so starts without machine-id files or stored values.
    platform::TempFolder folder;
    std::filesystem::path etcId = folder.path() / "etc-machine-id";
    std::filesystem::path dbusId = folder.path() / "dbus-machine-id";
    platform::PreferencesStore preferences{folder.path() / "preferences.json"};
    DeviceIdentityService service{preferences, {etcId, dbusId}};
    std::vector<std::string> printed;
};

TEST_F(DeviceIdentityTest, DerivesTheIdentifierFromTheMachineIdentityOnce) {
    // The newline is not part of the identity: the expected digest covers "linux:" and the 32
    // digits alone.
    writeFile(etcId, std::string(kMachineId) + "\n");

    DeviceIdentityResult first = identify();

    EXPECT_EQ(first, (DeviceIdentityResult{kDerivedUid, "linux_machine_id", "linux"}));
    EXPECT_EQ(preferences.getString("device_uid")->rfind("ENC1:", 0), 0u) << "stored scrambled";
    EXPECT_EQ(storedPlain("device_uid"), kDerivedUid);
    EXPECT_EQ(storedPlain("device_uid_source"), "linux_machine_id");
    EXPECT_EQ(storedPlain("native_device_id"), kMachineId);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], "Device UID saved: 0434***eef0");

    // With the file gone, a new derivation would end in the random fallback, so an equal result
    // can only come from the stored values.
    std::filesystem::remove(etcId);
    EXPECT_EQ(identify(), first) << "read back, not derived again";
    EXPECT_EQ(printed.size(), 1u) << "nothing saved the second time";
}

TEST_F(DeviceIdentityTest, MachineIdentityFilesAreReadInOrderAndCaseDoesNotMatter) {
    struct Row {
        const char* name;
        std::optional<std::string> etc;
        std::optional<std::string> dbus;
    };
    // Every row must give the same digest: letters are lowered and blanks trimmed before hashing,
    // an empty or blank first file passes the turn to the second, and a usable first file wins
    // over a different second one.
    const Row rows[] = {
        {"upper case", "  0123456789ABCDEF0123456789ABCDEF \n", std::nullopt},
        {"empty first file", "", std::string(kMachineId)},
        {"blank first file", " \n", std::string(kMachineId) + "\n"},
        {"first file only", std::string(kMachineId), "ffffffffffffffffffffffffffffffff"},
    };
    for (const Row& row : rows) {
        // Clears what the previous row left. Without removing device_uid the stored identifier
        // would be returned and the files would not be read at all.
        std::filesystem::remove(etcId);
        std::filesystem::remove(dbusId);
        preferences.remove("device_uid");
        if (row.etc) {
            writeFile(etcId, *row.etc);
        }
        if (row.dbus) {
            writeFile(dbusId, *row.dbus);
        }
        EXPECT_EQ(identify().deviceUid, kDerivedUid) << row.name;
    }
}

TEST_F(DeviceIdentityTest, WithoutAMachineIdentityAHashedRandomFallbackIsUsed) {
    // No machine-id file has been written in this test, so the service has to make up an identity.
    DeviceIdentityResult result = identify();

    EXPECT_EQ(result.source, "fallback_local_uuid");
    EXPECT_EQ(result.deviceUid.size(), 64u);
    EXPECT_TRUE(isLowerHex(result.deviceUid)) << result.deviceUid;
    const std::string native = storedPlain("native_device_id");
    // The stored native value is the 9 characters of "fallback_" and 64 hex digits, 73 in all. It
    // is hashed with the "linux:" prefix like a real machine id, so the identifier itself does not
    // show that it is a fallback; the source does.
    ASSERT_EQ(native.size(), std::string("fallback_").size() + 64) << native;
    EXPECT_EQ(native.rfind("fallback_", 0), 0u);
    EXPECT_TRUE(isLowerHex(native.substr(9))) << native;
    EXPECT_EQ(result.deviceUid, _sha256("linux:" + native));

    // Removing this one key is enough for a new identity, even though the native id of the first
    // fallback is still stored.
    preferences.remove("device_uid");
    EXPECT_NE(identify().deviceUid, result.deviceUid) << "every fallback is new";
}

TEST_F(DeviceIdentityTest, StoredValuesAreReadTolerantly) {
    struct Row {
        const char* name;
        std::string uid;
        std::optional<std::string> source;
        DeviceIdentityResult expected;
    };
    const SecurityKey key;
    const std::string fallback = "fallback_" + std::string(kDerivedUid);
    // A plain identifier is accepted and trimmed, and a missing or empty source is reported as
    // "cached". The last row keeps a fallback that was stored without hashing. There is no
    // machine-id file here, so none of these results can come from a fresh derivation.
    const Row rows[] = {
        {"plain stored identifier", " plain-id ", std::nullopt, {"plain-id", "cached", "linux"}},
        {"scrambled, empty source",
         key.encodeWithKey(kDerivedUid),
         key.encodeWithKey(""),
         {kDerivedUid, "cached", "linux"}},
        {"scrambled with source",
         key.encodeWithKey(kDerivedUid),
         key.encodeWithKey("linux_machine_id"),
         {kDerivedUid, "linux_machine_id", "linux"}},
        {"scrambled unhashed fallback",
         key.encodeWithKey(fallback),
         key.encodeWithKey("unknown"),
         {fallback, "unknown", "linux"}},
    };
    for (const Row& row : rows) {
        preferences.setString("device_uid", row.uid);
        if (row.source) {
            preferences.setString("device_uid_source", *row.source);
        } else {
            preferences.remove("device_uid_source");
        }
        EXPECT_EQ(identify(), row.expected) << row.name;
    }
}

TEST_F(DeviceIdentityTest, AnUnreadableIdentifierIsDerivedAnewAndNeverSent) {
    writeFile(etcId, kMachineId);
    const SecurityKey key;
    // Each value fails at another point: broken Base64, control characters after decoding, bytes
    // decoded with the wrong key, and clean text of 8 hex digits that is neither a 64-digit digest
    // nor a fallback form.
    const struct {
        const char* name;
        std::string stored;
    } rows[] = {
        {"damaged", "ENC1:%%%not-base64"},
        {"not text", key.encodeWithKey("id\x01\x02")},
        {"scrambled by a build with another key",
         SecurityKey("another key from the settings file...").encodeWithKey(kDerivedUid)},
        {"scrambled, not a form this service derives", key.encodeWithKey("0434c62c")},
    };
    for (const auto& row : rows) {
        preferences.setString("device_uid", row.stored);
        // The source stays readable, so the identifier alone is the reason for deriving again.
        preferences.setString("device_uid_source", key.encodeWithKey("linux_machine_id"));
        EXPECT_EQ(identify(), (DeviceIdentityResult{kDerivedUid, "linux_machine_id", "linux"}))
            << row.name;
        EXPECT_EQ(storedPlain("device_uid"), kDerivedUid) << row.name << ": replaced";
    }
}

TEST(LogMasking, ShowsOnlyTheEndsOfLongValues) {
    // Up to 8 characters are hidden completely, because the first four and last four would already
    // show the whole value. From 9 on, those ends are kept around the stars.
    EXPECT_EQ(_maskValue(""), "null");
    EXPECT_EQ(_maskValue("12345678"), "***");
    EXPECT_EQ(_maskValue("123456789"), "1234***6789");
    EXPECT_EQ(_maskValue(kDerivedUid), "0434***eef0");
    EXPECT_EQ(_safeLogMessage(""), "none");
    EXPECT_EQ(_safeLogMessage(std::string(200, 'a')), std::string(200, 'a'));
    EXPECT_EQ(_safeLogMessage(std::string(201, 'a')), std::string(200, 'a') + "...");

    // Characters, not bytes.
    EXPECT_EQ(_maskValue("ääääöööö"), "***");
    // Nine characters but 11 bytes; cutting after four bytes would give one letter less at each
    // end.
    EXPECT_EQ(_maskValue("äbcdefghö"), "äbcd***fghö");
    std::string accents;
    // 200 characters in 400 bytes are still within the limit of 200. The emoji is character 201
    // and is dropped whole, not cut inside its bytes.
    for (int i = 0; i < 200; ++i) {
        accents += "é";
    }
    EXPECT_EQ(_safeLogMessage(accents), accents);
    EXPECT_EQ(_safeLogMessage(accents + "🙂"), accents + "...");
}

}  // namespace
}  // namespace vorn
