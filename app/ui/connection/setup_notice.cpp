/*
 * Words a setup status as an opening sentence followed by one line for each failed check, or as an
 * empty string when the status is ready. setupNoticeText builds on setupNoticeSentences and puts
 * the commands themselves underneath.
 */
#include "app/ui/connection/setup_notice.h"

#include "app/providers/connection_flow.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {

std::string setupNoticeSentences(const SetupStatus& status) {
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
    if (!status.nftablesReady) {
        line(texts.setupNftablesMissing());
    }
    if (status.dnsBlocked) {
        line(texts.setupDnsFileLocked());
    }
    // A pending login matters only while the group is missing from the session.
    if (!status.inGroup) {
        line(status.groupPendingLogin ? texts.setupLogInAgain() : texts.setupNotInGroup());
    }
    // Announces the commands without listing them; the caller shows them below.
    if (!status.fixCommands.empty()) {
        line(texts.setupRunCommand());
    }
    return notice;
}

std::string setupNoticeText(const SetupStatus& status) {
    std::string notice = setupNoticeSentences(status);
    for (const std::string& command : status.fixCommands) {
        notice += "\n" + command;
    }
    return notice;
}

}  // namespace vorn::ui
