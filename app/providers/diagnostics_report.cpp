/*
 * Builds the plain-text problem report in two steps. The gathering step awaits the setup check,
 * reads the session's state and the route-state file, then awaits the engine's last error and log
 * tails, and puts it all into one DiagnosticsFacts. The formatting step turns those facts into
 * text without any input or output of its own, so the same facts give the same layout. Masking
 * comes last, over the finished text.
 */
#include "app/providers/diagnostics_report.h"

#include <string_view>
#include <system_error>

#include "app/platform/physical_network.h"
#include "app/providers/vpn_provider.h"
#include "app/services/v2ray_channel.h"
#include "app/utils/log_redaction.h"

namespace vorn {
namespace {

std::string yesNo(bool value) {
    return value ? "yes" : "no";
}

// Each way out ends with a line break, so the caller appends the result without adding one.
std::string setupText(const std::optional<SetupStatus>& setup) {
    if (!setup) {
        return "unknown (the host did not answer)\n";
    }
    std::string text = setup->ready() ? "ready\n" : "not ready\n";
    text += "  xray runnable: " + yesNo(setup->xrayReady) + "\n";
    text += "  route helper setuid root: " + yesNo(setup->helperReady) + "\n";
    text += "  in group vorn-vpn: " + yesNo(setup->inGroup) +
            (setup->groupPendingLogin ? " (after the next login)" : "") + "\n";
    text += "  nftables: " + yesNo(setup->nftablesReady) + "\n";
    for (const std::string& command : setup->fixCommands) {
        text += "  fix: " + command + "\n";
    }
    return text;
}

std::string dnsModeText(const DiagnosticsFacts& facts) {
    // Tested before dnsMode is looked at: when the route state is unreadable, dnsMode holds the
    // text of the failure and not a mode.
    if (!facts.routeStateReadable) {
        return "unknown (route state unreadable: " + facts.dnsMode.value_or("") + ")";
    }
    if (!facts.dnsMode) {
        return "none (not connected)";
    }
    return facts.dnsMode->empty() ? std::string("none") : *facts.dnsMode;
}

std::string helperText(const DiagnosticsFacts& facts) {
    if (!facts.routeStateReadable) {
        return "route state present but not the helper's";
    }
    // Any recorded value counts as a session, the empty one included, because only nullopt stands
    // for a missing file.
    return facts.dnsMode ? "holds a session (route state present)" : "no session (no route state)";
}

// The last `count` lines of `text`.
std::string lastLines(std::string_view text, std::size_t count) {
    // Line breaks at the end would otherwise count as lines and push real ones out of the tail.
    while (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    std::size_t start = text.size();
    // Walks backwards and stops just after the count-th line break from the end. For "a\nb\nc" and
    // a count of 2, the breaks at 3 and 1 are seen, start becomes 2 and "b\nc" is returned. With
    // fewer lines start reaches 0 and the whole text is returned; a count of 0 gives an empty
    // text.
    for (std::size_t seen = 0; start > 0 && seen < count;) {
        --start;
        if (text[start] == '\n' && ++seen == count) {
            ++start;
            break;
        }
    }
    return std::string(text.substr(start));
}

}  // namespace

const char* appVersion() {
    return VORN_APP_VERSION;
}

std::string diagnosticsText(const DiagnosticsFacts& facts, std::size_t logLines) {
    std::string text = "Vorn-VPN diagnostics\n";
    text += "Version: " + facts.version + "\n";
    text += "Setup: " + setupText(facts.setup);
    text += "Session: " + std::string(labelOf(facts.state)) +
            ", engine running: " + yesNo(facts.isConnected) +
            ", traffic blocked: " + yesNo(facts.trafficBlocked) + "\n";
    if (facts.errorMessage && !facts.errorMessage->empty()) {
        text += "Last session error: " + *facts.errorMessage + "\n";
    }
    text += "DNS mode: " + dnsModeText(facts) + "\n";
    text += "Route helper: " + helperText(facts) + "\n";
    text += "Engine's last error: " +
            (facts.engineLastError.empty() ? std::string("none") : facts.engineLastError) + "\n";
    for (const auto& [name, tail] : facts.logTails) {
        text += "\n--- " + name + " log, last lines ---\n";
        const std::string lines = lastLines(tail, logLines);
        text += lines.empty() ? std::string("(empty)\n") : lines + "\n";
    }
    // A new section has to be appended before this call, or it leaves the report unmasked.
    return redactSecrets(text);
}

// The provider is held by reference across the awaits, so it must outlive the returned task.
core::Task<std::string> collectDiagnostics(VpnProvider& vpn, std::filesystem::path routeStateFile) {
    DiagnosticsFacts facts;
    facts.version = appVersion();
    facts.setup = co_await vpn.checkSetup();
    // Read after the setup check has answered and with no await in between, so these four values
    // describe the session at one moment.
    facts.state = vpn.state();
    facts.isConnected = vpn.isConnected();
    facts.trafficBlocked = vpn.trafficBlocked();
    facts.errorMessage = vpn.errorMessage();
    if (routeStateFile.empty()) {
        routeStateFile = platform::physical_network::kRouteStateFile;
    }
    try {
        facts.dnsMode = platform::physical_network::recordedValue(routeStateFile, "dns_mode");
    } catch (const std::system_error& failure) {
        // The report goes on without a DNS mode: the flag tells the formatting that dnsMode now
        // carries the reason instead.
        facts.routeStateReadable = false;
        facts.dnsMode = failure.what();
    }
    facts.engineLastError = co_await V2RayChannel::getXrayLastError();
    facts.logTails = co_await V2RayChannel::getLogTails();
    co_return diagnosticsText(facts);
}

}  // namespace vorn
