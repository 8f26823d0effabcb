#include "app/ui/widgets/setup_notice.h"

#include "app/ui/kit/texts.h"

namespace vorn::ui {

std::string setupNoticeText(const SetupStatus& status) {
    if (status.ready()) {
        return {};
    }
    const auto& texts = kit::texts();
    std::string notice = texts.setupNotReady();
    const auto line = [&notice](const std::string& sentence) { notice += "\n" + sentence; };
    if (!status.xrayReady) {
        line(texts.setupXrayMissing());
    }
    if (!status.helperReady) {
        line(texts.setupHelperMissing());
    }
    if (!status.inGroup) {
        line(status.groupPendingLogin ? texts.setupLogInAgain() : texts.setupNotInGroup());
    }
    // A membership that waits only for a new login needs no command: the login is the fix.
    const bool needsCommand =
        !status.xrayReady || !status.helperReady || (!status.inGroup && !status.groupPendingLogin);
    if (needsCommand) {
        line(texts.setupRunCommand());
        line(std::string(kSetupCommand) + (status.xrayReady ? "" : kSetupXrayOption));
    }
    return notice;
}

}  // namespace vorn::ui
