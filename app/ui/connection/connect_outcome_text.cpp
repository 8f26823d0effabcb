#include "app/ui/connection/connect_outcome_text.h"

#include "app/core/text.h"
#include "app/ui/connection/setup_notice.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

std::string offlineText(const ConnectionFlow::Offline& offline) {
    const auto& texts = kit::texts();
    if (!offline.errorCode) {
        return offline.errorMessage.value_or(texts.somethingWentWrong());
    }
    switch (*offline.errorCode) {
        case VpnErrorCode::noInternet:
            return texts.noInternetVpnCannotStart();
        case VpnErrorCode::autoReconnectFailed:
            return texts.autoReconnectFailed();
        case VpnErrorCode::unknown:
            break;
    }
    return texts.somethingWentWrong();
}

std::string serverProblem(const VpnServer& server, ConnectControl control) {
    const std::string name =
        control == ConnectControl::serversPage ? core::trimmedText(server.name) : "";
    if (name.empty()) {
        return "There was a problem connecting to the selected server. Please try another server.";
    }
    return "There was a problem connecting to \"" + name + "\". Please try another server.";
}

std::string failedText(const ConnectionFlow::Failed& failed, ConnectControl control) {
    if (!failed.engineError.empty()) {
        return serverProblem(failed.server, control);
    }
    const std::string& failedToStart = kit::texts().failedToStartVpn();
    if (failed.failure.empty()) {
        return failedToStart;
    }
    return control == ConnectControl::serversPage ? failed.failure
                                                  : failedToStart + ": " + failed.failure;
}

}  // namespace

std::string connectOutcomeText(const ConnectionFlow::Outcome& outcome, ConnectControl control) {
    if (const auto* refused = std::get_if<ConnectionFlow::Refused>(&outcome)) {
        return refused->message.empty() ? kit::texts().vpnCannotStartNow() : refused->message;
    }
    if (const auto* notSetUp = std::get_if<ConnectionFlow::NotSetUp>(&outcome)) {
        return setupNoticeText(notSetUp->setup);
    }
    if (const auto* offline = std::get_if<ConnectionFlow::Offline>(&outcome)) {
        return offlineText(*offline);
    }
    if (const auto* failed = std::get_if<ConnectionFlow::Failed>(&outcome)) {
        return failedText(*failed, control);
    }
    return "";
}

std::string stopFailureText(const std::string& message) {
    return core::trimmedText(message).empty() ? kit::texts().failedToStopVpn() : message;
}

}  // namespace vorn::ui
