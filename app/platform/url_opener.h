#pragma once

// Opens links in the desktop's default browser through the host's URL opener plug-in. The
// plug-in opens only https links (and http on this machine); anything else is refused there.
#include <string>

#include "app/core/task.h"
#include "embedder/method_channel.h"

namespace vorn::platform {

class UrlOpener {
  public:
    // The plug-in's channel on the app messenger.
    UrlOpener();
    explicit UrlOpener(embedder::MethodChannel channel);

    // True when a browser was started for `url`. Every failure is false: a refused link, no
    // browser, no plug-in, an error reply.
    core::Task<bool> openUrl(std::string url) const;

  private:
    embedder::MethodChannel channel_;
};

}  // namespace vorn::platform
