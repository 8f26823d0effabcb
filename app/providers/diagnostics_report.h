#pragma once

// The problem report that users hand to support ("Copy Diagnostics", "Save Diagnostics…"): the
// program's version, the setup check, the session's state, the DNS mode the route helper chose,
// the helper's state, the engine's last error and the end of each of the host's logs. English in
// every language, as the native messages are, and masked by the logs' own rules (redactSecrets)
// as a whole, so no token, password, VPN client id or unmasked device id leaves in it.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/task.h"
#include "app/providers/vpn_view_state.h"
#include "app/services/setup_status.h"

namespace vorn {

class VpnProvider;

// The program's version, as the build names it.
const char* appVersion();

// What the report is made of, gathered by collectDiagnostics.
struct DiagnosticsFacts {
    std::string version;
    // nullopt: the host could not tell.
    std::optional<SetupStatus> setup;
    VpnViewState state = VpnViewState::idle;
    bool isConnected = false;
    bool trafficBlocked = false;
    std::optional<std::string> errorMessage;
    // The route-state file's "dns_mode=" value: nullopt without the file (no session), "" when
    // the file has no such line; the text of the failure when the file is not the helper's.
    std::optional<std::string> dnsMode;
    bool routeStateReadable = true;
    std::string engineLastError;
    // (log name, its last lines) in the host's order.
    std::vector<std::pair<std::string, std::string>> logTails;
};

// The report's text, masked. Each log contributes at most its last `logLines` lines.
std::string diagnosticsText(const DiagnosticsFacts& facts, std::size_t logLines = 40);

// Gathers the facts now (the setup check and the engine's answers through the engine channel,
// the route-state file, the installed one when none is named) and gives diagnosticsText of them.
// Never throws.
core::Task<std::string> collectDiagnostics(VpnProvider& vpn,
                                           std::filesystem::path routeStateFile = {});

}  // namespace vorn
