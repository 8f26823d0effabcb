#pragma once

// Shared by the tests of the REST services: the test service over plain HTTP as the configured
// base URL, the real secure store (the plug-in on a messenger of the test's own, inside the
// private Secret Service of tests/tools/with-secret-service), a fake internet check, and a
// capture of everything the app logged or printed, which TearDown scans for secrets as it was
// handed over, before the log's masking could hide a leak.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/settings.h"
#include "app/core/testing/run_task.h"
#include "app/platform/secure_store.h"
#include "app/platform/soup_http_client.h"
#include "app/services/auth_service.h"
#include "app/utils/console_print.h"
#include "app/utils/testing/log_capture.h"
#include "embedder/plugin_channels.h"
#include "embedder/plugins/secure_storage_plugin.h"
#include "tests/service/api_failure.h"
#include "tests/support/fake_network.h"
#include "tests/support/secure_storage_messenger.h"
#include "tests/support/test_service.h"

namespace vorn::rest_testing {

using core::testing::runTask;
using test_service::Answer;
using test_service::TestService;

// The secrets the tests hand out. Each carries "SECRET", which no log line or print may show;
// none has a shape that the log's own masking recognises, so a leak cannot hide behind it.
inline constexpr const char* kAccessToken = "acc-SECRET-1";
inline constexpr const char* kRefreshToken = "ref-SECRET-1";
inline constexpr const char* kNewAccessToken = "acc-SECRET-2";
inline constexpr const char* kNewRefreshToken = "ref-SECRET-2";
inline constexpr const char* kPassword = "pw-SECRET-1";

using test_support::messengerWithSecureStorage;

class RestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        core::Settings settings = core::defaultSettings();
        settings.apiBaseUrl = service.baseUrl();
        core::setAppSettings(settings);
        setConsolePrinter([this](std::string_view line) { printed.emplace_back(line); });
        for (const char* key : {"access_token", "refresh_token", "expires_at", "user", "server"}) {
            runTask(store->remove(key));
        }
    }

    void TearDown() override {
        setConsolePrinter({});
        core::setAppSettings(core::defaultSettings());
        for (const auto& line : log.unmaskedLines()) {
            EXPECT_EQ(line.find("SECRET"), std::string::npos) << "logged: " << line;
        }
        for (const auto& line : printed) {
            EXPECT_EQ(line.find("SECRET"), std::string::npos) << "printed: " << line;
        }
    }

    std::optional<std::string> stored(const char* key) { return runTask(store->read(key)); }

    AuthService authWith(std::shared_ptr<const NetworkService> network,
                         std::chrono::milliseconds limit = AuthService::kTimeLimit) {
        return AuthService(store, std::move(network), std::make_shared<platform::SoupHttpClient>(),
                           limit);
    }

    // Answers POST /api/refresh with fresh tokens.
    void answerRefresh(Json answer = {{"accessToken", kNewAccessToken},
                                      {"refreshToken", kNewRefreshToken},
                                      {"expiresInMinutes", 30}}) {
        service.answer("POST", "/api/refresh", Answer::json(200, answer));
    }

    TestService service;
    std::shared_ptr<platform::SecureStore> store =
        std::make_shared<platform::ChannelSecureStore>(messengerWithSecureStorage());
    std::shared_ptr<const NetworkService> online = test_support::networkWithInternet(true);
    testing::LogCapture log;
    std::vector<std::string> printed;
};

}  // namespace vorn::rest_testing
