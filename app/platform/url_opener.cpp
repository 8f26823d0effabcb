#include "app/platform/url_opener.h"

#include <memory>
#include <utility>

#include "app/platform/app_messenger.h"
#include "app/platform/method_call.h"
#include "embedder/plugin_channels.h"

namespace vorn::platform {
namespace {

// Takes the channel by value: the opener that started the call may be gone before the reply.
core::Task<bool> openOn(embedder::MethodChannel channel, embedder::EncodableMap arguments) {
    try {
        embedder::EncodableValue reply = co_await invokeMethod(
            std::move(channel), embedder::plugins::kUrlOpenerOpenUrl, std::move(arguments));
        co_return reply == embedder::EncodableValue(true);
    } catch (const ChannelError&) {
        // An error reply: the plug-in could not read the link.
    } catch (const ChannelNotImplemented&) {
        // No URL opener in this host.
    }
    co_return false;
}

}  // namespace

UrlOpener::UrlOpener()
    : UrlOpener(embedder::MethodChannel(appMessenger(), embedder::plugins::kUrlOpenerChannel,
                                        std::make_shared<embedder::StandardMethodCodec>())) {}

UrlOpener::UrlOpener(embedder::MethodChannel channel) : channel_(std::move(channel)) {}

core::Task<bool> UrlOpener::openUrl(std::string url) const {
    embedder::EncodableMap arguments;
    arguments.set("url", std::move(url));
    return openOn(channel_, std::move(arguments));
}

}  // namespace vorn::platform
