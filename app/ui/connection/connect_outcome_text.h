#pragma once

// How the connection controls word what the connection flow gave: one place, so the power button
// and the servers page say the same about the same outcome.
#include <string>

#include "app/providers/connection_flow.h"

namespace vorn::ui {

// The two places a connect is asked for. They word a failed start differently: the servers page
// names the server and shows a failure's own sentence, the power button speaks of "the selected
// server" and puts "Failed to start VPN" before it.
enum class ConnectControl { powerButton, serversPage };

// The snack bar's text for an outcome, in the language in force; empty for Connected.
std::string connectOutcomeText(const ConnectionFlow::Outcome& outcome, ConnectControl control);

// The snack bar's text for a stop that failed with the controller's `message` (may be empty).
std::string stopFailureText(const std::string& message);

}  // namespace vorn::ui
