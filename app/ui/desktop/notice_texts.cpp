#include "app/ui/desktop/notice_texts.h"

#include "app/ui/kit/texts.h"

namespace vorn::ui {

NoticeText noticeText(DesktopNotice notice, bool trafficBlocked) {
    const auto& texts = kit::texts();
    switch (notice) {
        case DesktopNotice::dropped:
            return {texts.noticeDroppedTitle(), texts.noticeDroppedBody()};
        case DesktopNotice::reconnected:
            return {texts.noticeReconnectedTitle(), texts.noticeReconnectedBody()};
        case DesktopNotice::gaveUp:
            return {texts.noticeGaveUpTitle(),
                    trafficBlocked ? texts.noticeGaveUpBlockedBody() : texts.autoReconnectFailed()};
        case DesktopNotice::subscriptionEnded:
            break;
    }
    return {texts.noticeSubscriptionEndedTitle(), texts.noticeSubscriptionEndedBody()};
}

}  // namespace vorn::ui
