#pragma once

// What a machine that is not set up for connecting is told: each missing piece in a sentence of
// its own, then what fixes them (the host's commands for the way it was installed, or logging in
// again when only the new group membership is waiting for a new login). Shared by the power
// button's refusal and the main page's banner, so both say the same.
#include <string>

namespace vorn {
// As the session controller reports it (VpnProvider::setupStatus, ConnectionFlow::NotSetUp).
struct SetupStatus;
}  // namespace vorn

namespace vorn::ui {

// In the language in force, one line per sentence; empty for a ready machine.
std::string setupNoticeText(const SetupStatus& status);

// The same without the commands (the setup banner shows them apart, to be copied).
std::string setupNoticeSentences(const SetupStatus& status);

}  // namespace vorn::ui
