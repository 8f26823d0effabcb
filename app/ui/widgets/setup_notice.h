#pragma once

// What a machine that is not set up for connecting is told: each missing piece in a sentence of
// its own, then the one thing that fixes them all (a command, or logging in again when only the
// new group membership is waiting for a new login). Shared by the power button's refusal and the
// main page's banner, so both say the same.
#include <string>

#include "app/services/setup_status.h"

namespace vorn::ui {

// The one-time system setup; it installs the helper, adds the calling user to the group and,
// given a file, installs xray too.
inline constexpr char kSetupCommand[] = "sudo scripts/install-system";
inline constexpr char kSetupXrayOption[] = " --xray /path/to/xray";

// In the language in force, one line per sentence; empty for a ready machine.
std::string setupNoticeText(const SetupStatus& status);

}  // namespace vorn::ui
