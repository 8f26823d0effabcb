/*
 * Chooses the channel to the engine on each call: the override if one is set, otherwise a new
 * channel on the current app messenger. ScopedEngineChannel swaps the override in and puts the
 * former one back.
 */
#include "app/platform/engine_channel.h"

#include <memory>
#include <utility>

#include "app/platform/app_messenger.h"

namespace vorn::platform {
namespace {

std::optional<embedder::MethodChannel>& channelOverride() {
    static std::optional<embedder::MethodChannel> channel;
    return channel;
}

}  // namespace

embedder::MethodChannel engineChannel() {
    if (const auto& channel = channelOverride()) {
        return *channel;
    }
    return embedder::MethodChannel(appMessenger(), kEngineChannelName,
                                   std::make_shared<embedder::StandardMethodCodec>());
}

// The former override is kept, so scopes can nest: an inner one restores the outer channel. They
// must end in reverse order of creation, or an old override comes back.
ScopedEngineChannel::ScopedEngineChannel(embedder::MethodChannel channel)
    : previous_(std::exchange(channelOverride(), std::move(channel))) {}

ScopedEngineChannel::~ScopedEngineChannel() {
    channelOverride() = std::move(previous_);
}

}  // namespace vorn::platform
