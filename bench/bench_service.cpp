// The stand-in VPN service of the desktop figures, in a process of its own so that its memory and
// CPU never count for the app: the REST test service with the answers a signed-in main page asks
// for. It first signs in through the app's own AuthProvider, which stores the session in the
// Secret Service of the surrounding private D-Bus session; a program started there afterwards
// finds itself signed in. Prints its base URL on a line of its own (after the app code's progress
// lines), then serves until TERM.
// When it stops it prints how many requests it answered.
// Usage: bench_service
#include <glib-unix.h>

#include <cstdio>

#include "app/core/settings.h"
#include "app/core/testing/run_task.h"
#include "app/platform/app_messenger.h"
#include "app/providers/auth_provider.h"
#include "tests/support/secure_storage_messenger.h"
#include "tests/support/test_service.h"

namespace {

using Json = nlohmann::ordered_json;
using vorn::test_service::Answer;

Json server(int id, const char* name, const char* flag) {
    // Loopback port 9: nothing listens, so the latency test ends at once with a refusal.
    return {{"id", id}, {"name", name}, {"host", "127.0.0.1"}, {"port", 9}, {"flag", flag}};
}

void answerSignedInPage(vorn::test_service::TestService& service) {
    const Json account = {{"id", 7},
                          {"uuid", "aa11bb22-cc33-4d44-8e55-ff6677889900"},
                          {"name", "Bench User"},
                          {"email", "bench@example.test"},
                          {"active", true}};
    service.answer("POST", "/api/login",
                   Answer::json(200, {{"accessToken", "bench-access"},
                                      {"refreshToken", "bench-refresh"},
                                      {"expiresInMinutes", 600},
                                      {"user", account}}));
    service.answer("GET", "/api/me", Answer::json(200, account));
    service.answer("POST", "/api/device/register",
                   Answer::json(200, {{"device_id", 5},
                                      {"registration_status", "full"},
                                      {"success", true},
                                      {"provisioning_complete", true},
                                      {"xray_client_uuid", "6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b"},
                                      {"xray_email", "device5@example.test"}}));
    service.answer(
        "GET", "/api/vpn/servers",
        Answer::json(200, Json::array({server(1, "Frankfurt", "🇩🇪"), server(2, "Amsterdam", "🇳🇱"),
                                       server(3, "Helsinki", "🇫🇮")})));
    service.answer("POST", "/api/device/usage",
                   Answer::json(200, {{"download_bytes", 123456789}, {"upload_bytes", 2345678}}));
}

gboolean quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
    vorn::test_service::TestService service;
    answerSignedInPage(service);
    vorn::core::Settings settings = vorn::core::defaultSettings();
    settings.apiBaseUrl = service.baseUrl();
    vorn::core::setAppSettings(settings);
    embedder::Messenger messenger = test_support::messengerWithSecureStorage();
    vorn::platform::setAppMessenger(messenger);
    {
        vorn::AuthProvider auth;
        vorn::core::testing::runTask(auth.init());
        vorn::core::testing::runTask(auth.signin("bench@example.test", "bench-password", true));
        if (!auth.isAuthenticated()) {
            std::fprintf(stderr, "bench_service: the sign-in was not stored\n");
            return 1;
        }
    }
    std::printf("%s\n", service.baseUrl().c_str());
    std::fflush(stdout);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, quit, loop);
    g_unix_signal_add(SIGINT, quit, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    // Shows that the measured program was signed in: only then does it refresh the usage.
    std::printf("answered %zu requests, %zu of them usage refreshes of a signed-in page\n",
                service.requests().size(), service.requestsTo("POST", "/api/device/usage").size());
    return 0;
}
