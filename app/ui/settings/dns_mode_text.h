#pragma once

// What the settings say about DNS while connected: who is given the tunnel's name servers on this
// machine, as the setup check heard it from the route helper (SetupStatus::dnsMode).
#include <string>

namespace vorn::ui {

// In the language in force; empty for a mode the app does not know (or none reported).
std::string dnsModeText(const std::string& mode);

}  // namespace vorn::ui
