// Tests V2RayChannel against the host's real engine channel handler and a real V2RayEngineLinux,
// in one process on one messenger, so the contract is checked end to end without root: the
// engine's files and tools live in a temporary directory (tests/unit/host/engine_fixture.h) and
// its start fails early, before it would launch anything. Runs on the real GLib loop and clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/core/testing/run_task.h"
#include "app/platform/engine_channel.h"
#include "app/services/v2ray_channel.h"
#include "app/utils/testing/log_capture.h"
#include "embedder/messenger.h"
#include "host/v2ray_channel_linux.h"
#include "tests/support/engine_fixture.h"

namespace engine_test {
namespace {

using vorn::V2RayChannel;
using vorn::VpnChannelErrorCode;
using vorn::VpnChannelException;
using vorn::core::testing::runTask;

class HostContractTest : public EngineWorld {
  protected:
    void SetUp() override {
        // The host writes its channel log to the working directory.
        savedCwd = g_get_current_dir();
        ASSERT_EQ(chdir(root.c_str()), 0);
        g_v2ray_engine = std::make_unique<V2RayEngineLinux>(options);
    }

    void TearDown() override {
        g_v2ray_engine.reset();
        ASSERT_EQ(chdir(savedCwd), 0);
        g_free(savedCwd);
    }

    // What startVpnMethod threw.
    static VpnChannelException startFailure(std::string config) {
        try {
            runTask(V2RayChannel::startVpnMethod(std::move(config), {"firefox"}));
        } catch (const VpnChannelException& failure) {
            return failure;
        }
        ADD_FAILURE() << "start did not fail";
        return VpnChannelException(VpnChannelErrorCode::nativeFailure, "");
    }

    gchar* savedCwd = nullptr;
    embedder::Messenger messenger;
    vorn::platform::ScopedEngineChannel useEngine{embedder::MethodChannel(
        messenger, "v2ray", std::make_shared<embedder::StandardMethodCodec>())};
    vorn::testing::LogCapture log;
};

TEST_F(HostContractTest, WithoutTheHostHandlerTheComponentIsUnavailable) {
    VpnChannelException failure = startFailure("{}");
    EXPECT_EQ(failure.code(), VpnChannelErrorCode::methodUnavailable);
    EXPECT_EQ(failure.userMessage(),
              "The VPN component is unavailable. Please restart the application.");
    EXPECT_FALSE(runTask(V2RayChannel::getVpnRunning()));
}

TEST_F(HostContractTest, TheHostAnswersEveryCallAsTheClientExpects) {
    register_v2ray_channel_linux(&messenger);

    VpnChannelException failure = startFailure("not json");
    EXPECT_EQ(failure.code(), VpnChannelErrorCode::engineStartFailed);
    EXPECT_EQ(failure.userMessage(), "The VPN could not be started. Please try again.");
    EXPECT_EQ(failure.technicalMessage(),
              "code=START_FAILED, details=Linux start expects JSON config, but received "
              "non-JSON data");
    EXPECT_NE(ReadFile(Path("runner_native_linux.log")).find("[LINUX CHANNEL] start requested"),
              std::string::npos);

    EXPECT_FALSE(runTask(V2RayChannel::getVpnRunning()));
    EXPECT_FALSE(runTask(V2RayChannel::checkLinuxTunnel()));
    WriteFile(options.paths.xray_error_log_path, "xray: invalid VLESS user\n");
    EXPECT_EQ(runTask(V2RayChannel::getXrayLastError()), "xray: invalid VLESS user");

    runTask(V2RayChannel::stopVpn());
    EXPECT_NE(ReadFile(Path("runner_native_linux.log")).find("[LINUX CHANNEL] stop result = true"),
              std::string::npos);

    // Only the failed start was logged on the app side; the boolean queries answered cleanly.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("V2RayChannel startVpnMethod failed: "
                                   "code=VpnChannelErrorCode.engineStartFailed",
                                   0),
              0u);
}

}  // namespace
}  // namespace engine_test
