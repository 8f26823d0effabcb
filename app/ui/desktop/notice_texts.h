#pragma once

// The title and body of each desktop notice, in the language in force.
#include <string>

#include "app/providers/desktop_notices.h"

namespace vorn::ui {

struct NoticeText {
    std::string title;
    std::string body;
};

// `trafficBlocked`: the engine's block stayed when the reconnects gave up, so the way out is to
// connect again or turn the VPN off; without it, to reconnect by hand.
NoticeText noticeText(DesktopNotice notice, bool trafficBlocked);

}  // namespace vorn::ui
