// Tests the device registration end to end: DeviceBootstrapService over a real ApiService against
// the in-process test service, the session in a real gnome-keyring, and the preferences in a
// temporary file. Each answer shape is programmed on the service; the outcome is read back from
// the preferences store (unscrambled) and the app log, which is also scanned for the device
// identifier and the VPN client id (rest_fixture.h).
#include <gtest/gtest.h>

#include "app/core/when_all.h"
#include "app/services/device_bootstrap_service.h"
#include "app/utils/security_key.h"
#include "tests/service/rest_fixture.h"
#include "tests/support/temp_folder.h"

namespace vorn::rest_testing {
namespace {

using namespace std::chrono_literals;

// The uid is long enough to show how it is shortened in the log: only its first and last four
// characters remain, as in devi***0001.
constexpr const char* kDeviceUid = "device-SECRET-0001";
constexpr const char* kClientUuid = "vpn-client-SECRET-1";

class DeviceBootstrapTest : public RestTest {
  protected:
    // The token is valid for an hour, so requests carry kAccessToken itself. The two identity
    // entries are written plainly, unlike the registration entries below, which are scrambled.
    void SetUp() override {
        RestTest::SetUp();
        runTask(
            auth->setTokens(kAccessToken, std::chrono::system_clock::now() + 1h, kRefreshToken));
        preferences.setString("device_uid", kDeviceUid);
        preferences.setString("device_uid_source", "linux_machine_id");
    }

    // An entry that is missing reads as an empty text, so a comparison with "" does not tell a
    // missing entry from an empty one.
    std::string storedPlain(const char* key) {
        return SecurityKey().decodeNullable(preferences.getString(key));
    }
    // Writes the state an earlier registration would have left, scrambled with the same key class
    // the service uses. An empty argument still creates an entry, with an empty value.
    void storeRegistration(const char* status, const char* uuid, const char* email) {
        const SecurityKey key;
        preferences.setString("device_registration_status", key.encodeWithKey(status));
        preferences.setString("device_xray_client_uuid", key.encodeWithKey(uuid));
        preferences.setString("device_xray_email", key.encodeWithKey(email));
    }
    void answerRegistration(const Json& answer, unsigned status = 200) {
        service.answer("POST", "/api/device/register", Answer::json(status, answer));
    }
    // Counts every registration since the test began; programming a new answer does not set it
    // back.
    std::size_t registrations() {
        return service.requestsTo("POST", "/api/device/register").size();
    }

    // The folder is declared before the store that keeps its file in it, so it outlives the store.
    platform::TempFolder folder;
    platform::PreferencesStore preferences{folder.path() / "preferences.json"};
    std::shared_ptr<const AuthService> auth = std::make_shared<const AuthService>(
        store, online, std::make_shared<platform::SoupHttpClient>());
    // Built before SetUp runs, so the tokens and the identity written there are picked up when a
    // registration is asked for. The empty list of paths leaves the identity service no file to
    // read: the uid comes from the preferences.
    DeviceBootstrapService bootstrap{
        std::make_shared<const ApiService>(
            std::make_shared<ApiClient>(std::make_shared<platform::SoupHttpClient>(), online), auth,
            store),
        std::make_shared<const DeviceIdentityService>(preferences,
                                                      std::vector<std::filesystem::path>{}),
        preferences};
};

TEST_F(DeviceBootstrapTest, AFullyRegisteredDeviceWithCredentialsSendsNothing) {
    // Nothing is sent only when the status is full and both credentials are present. The next test
    // takes away one of them.
    storeRegistration("full", kClientUuid, "user-7@vpn");
    runTask(bootstrap.registerDeviceIfNeeded());
    EXPECT_EQ(registrations(), 0u);
    // The whole log is compared, so one further line, such as a note about a request, would fail
    // the test too.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "DeviceBootstrapService.registerDeviceIfNeeded started",
                               "Device bootstrap local state: status=full, hasXrayCredentials=true",
                               "Device bootstrap skipped: registration is fully complete"}));
}

TEST_F(DeviceBootstrapTest, AFullDeviceMissingACredentialRegistersAgain) {
    // The status is full but the e-mail is empty, and that alone is enough to register again.
    storeRegistration("full", kClientUuid, "");
    answerRegistration({{"device_id", 5},
                        {"registration_status", "full"},
                        {"success", true},
                        {"provisioning_complete", true},
                        {"xray_client_uuid", kClientUuid},
                        {"xray_email", "user-7@vpn"}});

    runTask(bootstrap.registerDeviceIfNeeded());

    ASSERT_EQ(registrations(), 1u);
    EXPECT_EQ(service.requests().back().json()["device_uid"], kDeviceUid);
    EXPECT_EQ(service.requests().back().header("Authorization"),
              std::string("Bearer ") + kAccessToken);
    EXPECT_EQ(storedPlain("device_xray_email"), "user-7@vpn");
    EXPECT_TRUE(
        log.contains("Device bootstrap identity resolved: platform=linux, "
                     "source=linux_machine_id, uid=devi***0001, previousStatus=full"));
    EXPECT_TRUE(log.contains("Device bootstrap completed successfully: deviceId=5, status=full"));
    EXPECT_EQ(preferences.getBool("is_device_registered"), true);
}

TEST_F(DeviceBootstrapTest, AnswerShapesAreReadFromEveryPlaceTheyMayStand) {
    // status is the stored spelling, and logged is the line expected in the log. The two differ in
    // the last row: "not_done" in the store, notDone in the log.
    struct Row {
        const char* name;
        Json answer;
        const char* status;
        std::string clientUuid;
        const char* logged;
    };
    // Ids may be texts or fractions: "17" gives 17, and 3.9 is cut to 3. Texts are trimmed, and
    // the status ignores case. Without a usable status, two true flags give full and anything else
    // gives partial; "true" as text and the number 1 are no booleans, so that row ends as partial.
    // The third row is full but still logged as incomplete, because it brings no credentials.
    const Row rows[] = {
        {"only a device object, id as text",
         {{"device", {{"device_id", "17"}, {"xray_client_uuid", "  vpn-client-SECRET-1 "}}}},
         "partial",
         kClientUuid,
         "Device registration is incomplete: deviceId=17, status=partial, success=false, "
         "provisioningComplete=false, hasXrayUuid=true, hasXrayEmail=false, message=none"},
        {"status in capitals with blanks, nested credentials",
         {{"registration_status", " FULL "},
          {"success", true},
          {"provisioning_complete", true},
          {"data", {{"device_id", 3.9}, {"xray_email", "e@vpn"}}},
          {"xray_client", {{"xray_client_uuid", kClientUuid}}}},
         "full",
         kClientUuid,
         "Device bootstrap completed successfully: deviceId=3, status=full"},
        {"success flags without a status give full",
         {{"device_id", 8},
          {"success", true},
          {"provisioning_complete", true},
          {"message", "waiting for provisioning"}},
         "full",
         "",
         "Device registration is incomplete: deviceId=8, status=full, success=true, "
         "provisioningComplete=true, hasXrayUuid=false, hasXrayEmail=false, "
         "message=waiting for provisioning"},
        {"flags that are not booleans count as false",
         {{"device_id", 9},
          {"success", "true"},
          {"provisioning_complete", 1},
          {"registration_status", "unknown"}},
         "partial",
         "",
         "Device registration is incomplete: deviceId=9, status=partial, success=false, "
         "provisioningComplete=false, hasXrayUuid=false, hasXrayEmail=false, message=none"},
        {"a top-level text id that is no number falls to the nested one",
         {{"device_id", "abc"},
          {"device", {{"device_id", 11}}},
          {"client", {{"xray_client_uuid", " "}}},
          {"registration_status", "not_done"}},
         "not_done",
         "",
         "Device registration is incomplete: deviceId=11, status=notDone, success=false, "
         "provisioningComplete=false, hasXrayUuid=false, hasXrayEmail=false, message=none"},
    };
    for (const Row& row : rows) {
        // Without this the second row would stop the third: it leaves the status full with both
        // credentials, and then no request is sent. The e-mail stays stored, yet the later rows
        // log hasXrayEmail=false, so that flag describes the answer and not the store.
        preferences.remove("device_xray_client_uuid");
        preferences.remove("device_registration_status");
        log.clear();
        answerRegistration(row.answer);

        runTask(bootstrap.registerDeviceIfNeeded());

        EXPECT_EQ(storedPlain("device_registration_status"), row.status) << row.name;
        // The flag follows the status alone. In the third row it is true although no credentials
        // came.
        EXPECT_EQ(preferences.getBool("is_device_registered"), std::string(row.status) == "full")
            << row.name;
        EXPECT_EQ(storedPlain("device_xray_client_uuid"), row.clientUuid) << row.name;
        EXPECT_TRUE(log.contains(row.logged)) << row.name;
    }
}

TEST_F(DeviceBootstrapTest, ServerRecordsAreStoredAndMissingFieldsLeaveTheirEntries) {
    storeRegistration("partial", "old-client", "old@vpn");
    // The answer has no client id, so the old one must stay, while the e-mail is replaced. The
    // source stands inside "data" and is still found, and a 201 is taken like a 200.
    answerRegistration({{"device_id", 4},
                        {"device_uid", " server-uid "},
                        {"data", {{"device_uid_source", "linux_machine_id"}}},
                        {"xray_email", "new@vpn"}},
                       201);

    runTask(bootstrap.registerDeviceIfNeeded());

    EXPECT_EQ(storedPlain("device_xray_client_uuid"), "old-client");
    EXPECT_EQ(storedPlain("device_xray_email"), "new@vpn");
    // The uid the server reports gets an entry of its own, trimmed, beside the local device_uid.
    EXPECT_EQ(storedPlain("server_device_uid"), "server-uid");
    EXPECT_EQ(storedPlain("server_device_uid_source"), "linux_machine_id");
    // storedPlain has already undone the scrambling, so only the raw text can show that the entry
    // is scrambled in the file.
    EXPECT_EQ(preferences.getString("server_device_uid")->rfind("ENC1:", 0), 0u);
}

TEST_F(DeviceBootstrapTest, AnAnswerWithoutAValidDeviceIdFails) {
    storeRegistration("partial", "", "");
    // Three ways to lack an id: zero, negative in a nested object, and absent. The first answer
    // also carries a client id, to show that it is not kept when the device id is refused.
    for (const Json& answer : {Json{{"device_id", 0}, {"xray_client_uuid", kClientUuid}},
                               Json{{"device", {{"device_id", -3}}}}, Json{{"success", true}}}) {
        answerRegistration(answer);
        log.clear();

        ApiException error = apiFailure(bootstrap.registerDeviceIfNeeded());

        EXPECT_EQ(error.type(), ApiErrorType::malformedResponse) << answer.dump();
        EXPECT_EQ(error.message(), "The server returned invalid device registration data.");
        // The status was partial before, so a bad answer does not merely leave the state alone: it
        // sets it back.
        EXPECT_EQ(storedPlain("device_registration_status"), "not_done");
        EXPECT_EQ(storedPlain("device_xray_client_uuid"), "") << "nothing else is kept";
        EXPECT_TRUE(log.contains("Device bootstrap failed: response has no valid device_id"));
        // status=null although the service answered 200: the failure lies in the content, and no
        // HTTP status is attached to it.
        EXPECT_TRUE(
            log.contains("Device bootstrap API failure: "
                         "type=ApiErrorType.malformedResponse, status=null, error="));
    }
}

TEST_F(DeviceBootstrapTest, FailuresReachTheCallerAsApiExceptions) {
    answerRegistration({{"message", "db down"}}, 500);
    ApiException serverError = apiFailure(bootstrap.registerDeviceIfNeeded());
    EXPECT_EQ(serverError.type(), ApiErrorType::serverUnavailable);
    EXPECT_TRUE(
        log.contains("Device bootstrap API failure: "
                     "type=ApiErrorType.serverUnavailable, status=500, error="));

    // A text where the service expects a boolean provokes an error that is no ApiException. The
    // route still answers 500, so the type unknown instead of serverUnavailable shows that the
    // failure came before that answer counted. The caller still gets an ApiException, with a
    // general message.
    preferences.setString("is_device_registered", "yes");
    ApiException unexpected = apiFailure(bootstrap.registerDeviceIfNeeded());
    EXPECT_EQ(unexpected.type(), ApiErrorType::unknown);
    EXPECT_EQ(unexpected.message(),
              "Something went wrong while preparing this device. Please try again.");
    EXPECT_TRUE(log.contains("Device bootstrap unexpected failure: "));
}

TEST_F(DeviceBootstrapTest, CallersThatMeetShareOneRegistration) {
    // The delay keeps the first registration under way while the second call arrives; with an
    // instant answer the two might not meet.
    service.answer(
        "POST", "/api/device/register",
        Answer::json(200, {{"device_id", 6}, {"registration_status", "partial"}}).withDelay(200ms));
    // A second object with its own API and identity services, sharing only the auth service, the
    // session store and the preferences. One request for both shows that the sharing works across
    // instances and not just within one.
    DeviceBootstrapService another{
        std::make_shared<const ApiService>(
            std::make_shared<ApiClient>(std::make_shared<platform::SoupHttpClient>(), online), auth,
            store),
        std::make_shared<const DeviceIdentityService>(preferences,
                                                      std::vector<std::filesystem::path>{}),
        preferences};

    std::vector<core::Task<void>> calls;
    calls.push_back(bootstrap.registerDeviceIfNeeded());
    calls.push_back(another.registerDeviceIfNeeded());
    runTask(core::whenAll(std::move(calls)));

    EXPECT_EQ(registrations(), 1u);
    // The shared run is over, so this call decides afresh from the stored state, and partial is
    // not enough to skip: the count goes from 1 to 2.
    runTask(bootstrap.registerDeviceIfNeeded());
    EXPECT_EQ(registrations(), 2u) << "a partial device registers again on the next call";
}

}  // namespace
}  // namespace vorn::rest_testing
