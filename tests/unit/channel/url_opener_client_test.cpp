// Tests the URL opener client against a scripted plug-in on the plug-in's channel, through the
// real codec and messenger: what it sends, and that every answer but true is false.
#include <gtest/gtest.h>

#include "app/core/testing/run_task.h"
#include "app/platform/url_opener.h"
#include "embedder/plugin_channels.h"
#include "tests/support/scripted_channel.h"

namespace channel_test {
namespace {

using embedder::EncodableMap;
using embedder::EncodableValue;
using vorn::core::testing::runTask;

TEST(UrlOpenerClientTest, SendsTheLinkAndReportsOnlyTrueAsOpened) {
    const std::pair<Reply, bool> cases[] = {
        {success(true), true},
        {success(false), false},
        {success("true"), false},
        {error(embedder::plugins::kInvalidArguments, "\"url\" must be a text"), false},
        {embedder::MethodNotImplemented{}, false},  // a host without the plug-in
    };
    for (const auto& [reply, opened] : cases) {
        ScriptedChannel plugin(embedder::plugins::kUrlOpenerChannel);
        plugin.script(embedder::plugins::kUrlOpenerOpenUrl, {reply});
        vorn::platform::UrlOpener opener(plugin.appSide());
        EXPECT_EQ(runTask(opener.openUrl("https://vpn.example.com/checkout?plan=3")), opened);
        ASSERT_EQ(plugin.calls().size(), 1u);
        EXPECT_EQ(plugin.calls()[0].method, "openUrl");
        EXPECT_EQ(plugin.calls()[0].arguments,
                  EncodableValue(EncodableMap{{"url", "https://vpn.example.com/checkout?plan=3"}}));
    }
}

}  // namespace
}  // namespace channel_test
