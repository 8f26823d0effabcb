#pragma once

// Access to the engine channel "v2ray", the app's only way to the native VPN engine.
#include <optional>

#include "embedder/method_channel.h"

namespace vorn::platform {

inline constexpr char kEngineChannelName[] = "v2ray";

// The engine channel on the app messenger, with the standard method codec; while a
// ScopedEngineChannel exists, the channel it holds.
embedder::MethodChannel engineChannel();

// Puts `channel` in the place of the engine channel for its lifetime (tests: a scripted engine
// on a messenger of the test's own).
class ScopedEngineChannel {
  public:
    explicit ScopedEngineChannel(embedder::MethodChannel channel);
    ~ScopedEngineChannel();
    ScopedEngineChannel(const ScopedEngineChannel&) = delete;
    ScopedEngineChannel& operator=(const ScopedEngineChannel&) = delete;

  private:
    std::optional<embedder::MethodChannel> previous_;
};

}  // namespace vorn::platform
