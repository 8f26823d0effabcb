/*
 * Talks to the engine over a platform channel: callEngine sends one named method with an argument
 * map under a time limit, and the code around it checks the shape of the reply and turns
 * exceptions into results. Start and the stops end a failure in a VpnChannelException, whereas
 * repair, repin and the queries log it and answer with a fallback value. _mapError is where a
 * platform error becomes a code, a sentence for the user and a technical text; the helpers that
 * log or throw build on it. No state is kept between calls, so each one stands alone.
 */
#include "app/services/v2ray_channel.h"

#include <glib.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/core/errors.h"
#include "app/core/guarded_zone.h"
#include "app/core/text.h"
#include "app/core/waits.h"
#include "app/core/with_timeout.h"
#include "app/exceptions/error_texts.h"
#include "app/platform/engine_channel.h"
#include "app/platform/method_call.h"
#include "app/utils/app_logger.h"
#include "app/utils/log_lines.h"

namespace vorn {
namespace {

using embedder::EncodableValue;

constexpr std::string_view kStartFailed = "The VPN could not be started. Please try again.";
constexpr std::string_view kEngineStopFailed = "The VPN engine could not be stopped safely.";
constexpr std::string_view kStopFailed = "The VPN could not be stopped safely. Please try again.";
// Only fills the message slot of _mapError for _logNonFatalError, which writes the code and the
// technical text but not this sentence.
constexpr std::string_view kCheckFailed = "Something went wrong while checking the VPN.";
// repair and repin answer false instead of throwing, so this sentence and kRepinFailed get no
// further than the userMessage part of the log line.
constexpr std::string_view kRepairFailed =
    "The network settings left by an earlier VPN session could not be repaired.";
constexpr std::string_view kRepinFailed =
    "The route to the VPN server could not be set up again after a network change.";
constexpr std::string_view kComponentUnavailable =
    "The VPN component is unavailable. Please restart the application.";
constexpr std::string_view kNoPermission =
    "The application does not have permission to control the VPN.";
constexpr std::size_t kNativeTextLimit = 300;

// The method name and the arguments are taken by value because a coroutine keeps its parameters in
// its own frame; a reference to a caller's temporary could dangle once the call suspends. A limit
// that runs out surfaces as core::TimeoutError, which _mapError has a handler for.
core::Task<EncodableValue> callEngine(std::string method, EncodableValue arguments,
                                      std::chrono::milliseconds limit) {
    co_return co_await core::withTimeout(
        platform::invokeMethod(platform::engineChannel(), std::move(method), std::move(arguments)),
        limit);
}

EncodableValue startArguments(std::string configData, const std::vector<std::string>& selectedApps,
                              TrafficBlock block) {
    embedder::EncodableMap arguments;
    arguments.set("config_data", std::move(configData));
    // The tunnel always carries all traffic, whatever filter the caller holds.
    arguments.set("apps_filter_mode", "allow");
    // Each app name is copied into an encodable element. An empty selection is sent as an empty
    // list, not left out.
    arguments.set("selected_apps",
                  embedder::EncodableList(selectedApps.begin(), selectedApps.end()));
    arguments.set("block_traffic", block.blockTraffic);
    arguments.set("allow_local_network", block.allowLocalNetwork);
    arguments.set("api_host", std::move(block.apiHost));
    return arguments;
}

EncodableValue stopArguments(bool keepBlocking) {
    embedder::EncodableMap arguments;
    // The key is sent for false as well, so the request states the choice explicitly.
    arguments.set("keep_blocking", keepBlocking);
    return arguments;
}

// Strips ASCII white space at both ends and leaves the inside alone: "  a b\n" gives "a b". The
// result is a view into the caller's text and must not outlive it; text made only of white space
// gives an empty view.
std::string_view trim(std::string_view text) {
    while (!text.empty() && g_ascii_isspace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && g_ascii_isspace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The technical text of a mapped error, or the text of the error itself.
std::string technicalOr(const VpnChannelException& mapped, std::exception_ptr error) {
    return mapped.technicalMessage().value_or(core::describeException(std::move(error)));
}

// The type held by an exception_ptr can only be found by rethrowing it and catching. The result is
// a copy; the caller's own pointer still holds the original, which _throwMapped needs afterwards.
std::optional<VpnChannelException> asChannelException(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const VpnChannelException& known) {
        return known;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

core::Task<void> V2RayChannel::startVpnMethod(std::string configData,
                                              std::vector<std::string> selectedApps,
                                              TrafficBlock block) {
    // Declared outside the try block because C++ forbids co_await inside a catch handler: the
    // handler only saves the failure and its stack trace, and the awaits that log them follow
    // after it. The other operations here use the same pattern.
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        co_await callEngine("start",
                            startArguments(std::move(configData), selectedApps, std::move(block)),
                            kStartLimit);
        // Success leaves here, so the lines after the handler run only for a failure, and
        // _throwMapped ends that path with an exception.
        co_return;
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    co_await _throwMapped(failure, VpnChannelErrorCode::engineStartFailed,
                          std::string(kStartFailed), "startVpnMethod", std::move(stackTrace));
}

// A failure is logged here and leaves as a VpnChannelException, a type that stopVpn recognises and
// passes on with its code and sentence intact.
core::Task<void> V2RayChannel::stopLinuxVPN(bool keepBlocking) {
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        co_await callEngine("stop", stopArguments(keepBlocking), kStopLimit);
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (failure) {
        // g++ 12 await rule (docs/architecture.md, "Awaits that g++ 12 gets wrong").
        VpnChannelException mapped = co_await _mapAndLogError(
            failure, VpnChannelErrorCode::nativeFailure, std::string(kEngineStopFailed),
            "stopLinuxVPN", std::move(stackTrace));
        throw mapped;
    }
    // Reached only after a successful reply, since a failure has thrown above; a failed stop is
    // therefore reported without the pause.
    co_await core::sleep(kStopSettle);
}

// Adds nothing to stopLinuxVPN: the same exceptions come out, and no second log entry is written
// as stopVpn does.
core::Task<void> V2RayChannel::safeStopDesktop(bool keepBlocking) {
    co_await stopLinuxVPN(keepBlocking);
}

// An error already mapped by stopLinuxVPN gets a second log entry under the name stopVpn and is
// rethrown unchanged, so the user sees kEngineStopFailed or the more specific sentence it carries.
// kStopFailed applies only to an exception of another type, for example one raised during the
// settling pause.
core::Task<void> V2RayChannel::stopVpn(bool keepBlocking) {
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        co_await stopLinuxVPN(keepBlocking);
        co_return;
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    co_await _throwMapped(failure, VpnChannelErrorCode::nativeFailure, std::string(kStopFailed),
                          "stopVpn", std::move(stackTrace));
}

core::Task<bool> V2RayChannel::repair() {
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        co_await callEngine("repair", EncodableValue(), kRepairLimit);
        // The content of the reply is not looked at: a call that completes without an exception
        // counts as done. repin judges its reply in the same way.
        co_return true;
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    // The app starts all the same: what could not be repaired now is tried again by the next
    // start, which repairs first.
    co_await _mapAndLogError(failure, VpnChannelErrorCode::nativeFailure,
                             std::string(kRepairFailed), "repair", std::move(stackTrace));
    co_return false;
}

core::Task<bool> V2RayChannel::repin() {
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        co_await callEngine("repin", EncodableValue(), kRepinLimit);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    // The tunnel check that follows decides what becomes of the session.
    co_await _mapAndLogError(failure, VpnChannelErrorCode::nativeFailure, std::string(kRepinFailed),
                             "repin", std::move(stackTrace));
    co_return false;
}

core::Task<bool> V2RayChannel::getVpnRunning() {
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        EncodableValue reply = co_await callEngine("isRunning", EncodableValue(), kStatusLimit);
        // A reply of null or of another type compares unequal and so means false, without a log
        // entry. watchVpnRunning is stricter and treats such a reply as a failure.
        co_return reply == EncodableValue(true);
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    co_await _logNonFatalError(failure, "getVpnRunning", std::move(stackTrace));
    co_return false;
}

core::Task<std::optional<bool>> V2RayChannel::watchVpnRunning(std::optional<bool> known) {
    embedder::EncodableMap arguments;
    // With no known state the key is left out altogether; sending false would claim that the VPN
    // was last seen stopped.
    if (known) {
        arguments.set("running", *known);
    }
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        EncodableValue reply = co_await callEngine(
            "watchStatus", EncodableValue(std::move(arguments)), kStatusWatchLimit);
        const auto* running = reply.get_if<bool>();
        if (running == nullptr) {
            // Thrown inside the try block on purpose of control flow: the general handler below
            // catches it, so a malformed reply is logged and followed by a poll like any other
            // failure.
            throw std::runtime_error("watchStatus answered with a value that is not a flag: " +
                                     platform::describeValue(reply));
        }
        co_return *running;
    } catch (const platform::ChannelNotImplemented&) {
        // A host without the method is an expected case, so nothing is logged. nullopt tells the
        // caller that watching is impossible here, which differs from an answer of false.
        co_return std::nullopt;
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    co_await _logNonFatalError(failure, "watchVpnRunning", std::move(stackTrace));
    // At the poll's pace, so a host that fails every watch at once is not asked without pause.
    co_await core::sleep(kStatusPollPeriod);
    // The polled state is returned even when it equals `known`, so a return does not prove a
    // change. When both calls run into their limits, the answer takes about 41 s: 35 s for the
    // watch, 1 s of pause and 5 s for the poll. getVpnRunning turns its own failure into false.
    const bool polled = co_await getVpnRunning();
    co_return polled;
}

core::Task<bool> V2RayChannel::checkLinuxTunnel() {
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        EncodableValue reply =
            co_await callEngine("checkLinuxTunnel", EncodableValue(), kTunnelCheckLimit);
        // Anything but the reply true counts as a failed check, without a log entry; only an
        // exception reaches the log line below. That line describes the raw error and does not go
        // through _mapError.
        co_return reply == EncodableValue(true);
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    co_await AppLogger::log("checkLinuxTunnel failed: " + describeFailure(failure, stackTrace));
    co_return false;
}

core::Task<std::string> V2RayChannel::_textReply(std::string method) {
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        // The name is copied, not moved, because the error texts below still need it.
        EncodableValue reply = co_await callEngine(method, EncodableValue(), kLastErrorLimit);
        // Null is a regular answer meaning that there is no text, so it returns before the type
        // check and leaves no log entry.
        if (reply.is_null()) {
            co_return std::string();
        }
        const auto* text = reply.get_if<std::string>();
        if (text == nullptr) {
            throw std::runtime_error(method + " answered with a value that is not text: " +
                                     platform::describeValue(reply));
        }
        // trim returns a view into `reply`, which dies with this block, so the text is copied into
        // a string of its own.
        co_return std::string(trim(*text));
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    co_await AppLogger::log(method + " failed: " + describeFailure(failure, stackTrace));
    co_return std::string();
}

// Not a coroutine itself: it hands on the task of _textReply, whose frame owns the method name.
core::Task<std::string> V2RayChannel::getXrayLastError() {
    return _textReply("getXrayLastError");
}

core::Task<std::string> V2RayChannel::getTunnelAddress() {
    return _textReply("getTunnelAddress");
}

core::Task<std::vector<std::pair<std::string, std::string>>> V2RayChannel::getLogTails() {
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        EncodableValue reply =
            co_await callEngine("getLogTails", EncodableValue(), kLastErrorLimit);
        const auto* map = reply.get_if<embedder::EncodableMap>();
        if (map == nullptr) {
            throw std::runtime_error("getLogTails answered with a value that is not a map: " +
                                     platform::describeValue(reply));
        }
        std::vector<std::pair<std::string, std::string>> tails;
        // This list fixes both the order and the number of pairs, whatever the map holds. A log
        // that is absent or not text becomes an empty text instead of failing the reply: a map
        // with only "xray" gives four pairs, three of them empty.
        for (const char* name : {"engine", "xray", "helper", "channel"}) {
            const EncodableValue* value = map->find(name);
            const auto* text = value != nullptr ? value->get_if<std::string>() : nullptr;
            tails.emplace_back(name, text != nullptr ? *text : std::string());
        }
        co_return tails;
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    co_await AppLogger::log("getLogTails failed: " + describeFailure(failure, stackTrace));
    // An empty list thus stands for a failed call, while logs without content still give four
    // pairs.
    co_return std::vector<std::pair<std::string, std::string>>{};
}

// All or nothing: a required entry that is absent or of the wrong type throws, and the handler
// turns the whole reply into nullopt, so a caller never gets a half-filled status.
core::Task<std::optional<SetupStatus>> V2RayChannel::checkSetup() {
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        EncodableValue reply =
            co_await callEngine("checkSetup", EncodableValue(), kSetupCheckLimit);
        // Looks up one required flag and throws when the reply is not a map, the key is absent or
        // the value is not a bool. The message names the key and quotes the reply, which makes the
        // log line enough to see what the host sent.
        const auto flag = [&reply](const char* key) {
            const auto* map = reply.get_if<embedder::EncodableMap>();
            const EncodableValue* value = map != nullptr ? map->find(key) : nullptr;
            const bool* answer = value != nullptr ? value->get_if<bool>() : nullptr;
            if (answer == nullptr) {
                throw std::runtime_error(std::string("checkSetup answered without the flag ") +
                                         key + ": " + platform::describeValue(reply));
            }
            return *answer;
        };
        const auto* map = reply.get_if<embedder::EncodableMap>();
        const EncodableValue* commands = map != nullptr ? map->find("fix_commands") : nullptr;
        const auto* list =
            commands != nullptr ? commands->get_if<embedder::EncodableList>() : nullptr;
        // `list` can only be found through `map`, so past this check `map` is not null either. The
        // lookups of the optional keys below dereference it without asking again.
        if (list == nullptr) {
            throw std::runtime_error("checkSetup answered without the list fix_commands: " +
                                     platform::describeValue(reply));
        }
        std::vector<std::string> fixCommands;
        for (const EncodableValue& command : *list) {
            const auto* text = command.get_if<std::string>();
            if (text == nullptr) {
                throw std::runtime_error("checkSetup answered a command that is not text: " +
                                         platform::describeValue(reply));
            }
            fixCommands.push_back(*text);
        }
        // The values are matched to the members of SetupStatus by position. Reordering the four
        // flags here or in the struct would swap their meaning without a compile error. The
        // members not listed keep their defaults: nftablesReady true, dnsMode empty, dnsBlocked
        // false.
        SetupStatus status{flag("xray_ready"), flag("helper_ready"), flag("in_group"),
                           flag("group_pending_login"), std::move(fixCommands)};
        // Hosts from before the traffic block do not report nftables, nor those from before
        // the DNS modes the DNS.
        if (map->find("nftables_ready") != nullptr) {
            // Optional means absent, not malformed: a key that is present with a value other than
            // a bool still throws and makes the whole answer nullopt.
            status.nftablesReady = flag("nftables_ready");
        }
        if (map->find("dns_blocked") != nullptr) {
            status.dnsBlocked = flag("dns_blocked");
        }
        if (const EncodableValue* mode = map->find("dns_mode")) {
            const auto* text = mode->get_if<std::string>();
            if (text == nullptr) {
                throw std::runtime_error("checkSetup answered a DNS mode that is not text: " +
                                         platform::describeValue(reply));
            }
            status.dnsMode = *text;
        }
        co_return status;
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    co_await AppLogger::log("checkSetup failed: " + describeFailure(failure, stackTrace));
    co_return std::nullopt;
}

// Passes the two static queries as plain functions, so the feed does not depend on the lifetime of
// any V2RayChannel object.
VpnStatusFeed V2RayChannel::listenVpnStatus() {
    return VpnStatusFeed(&V2RayChannel::getVpnRunning, &V2RayChannel::watchVpnRunning,
                         kStatusPollPeriod);
}

// Rethrows the error to select a handler by its type and returns the result as a value, leaving it
// to the caller whether to throw it. The fallback code and sentence are used only where nothing
// more specific is recognised.
VpnChannelException V2RayChannel::_mapError(std::exception_ptr error,
                                            VpnChannelErrorCode fallbackCode,
                                            std::string_view fallbackMessage) {
    try {
        std::rethrow_exception(error);
    } catch (const VpnChannelException& known) {
        // An error that was mapped before keeps its code and sentence; the fallbacks are ignored.
        return known;
    } catch (const platform::ChannelNotImplemented& missing) {
        return VpnChannelException(VpnChannelErrorCode::methodUnavailable,
                                   std::string(kComponentUnavailable), missing.what());
    } catch (const platform::ChannelError& reply) {
        const std::string lower = core::asciiLowerCase(reply.code());
        const EncodableValue& details = reply.details();
        // Message and details are joined by a space. With no message and null details the text is
        // a single space, which _sanitizeNativeText turns into "none", so the technical text ends
        // in "details=none".
        const std::string native = _sanitizeNativeText(
            reply.message().value_or("") + " " +
            (details.is_null() ? std::string() : platform::describeValue(details)));
        std::string technical = "code=" + reply.code() + ", details=" + native;
        // In the code either word is enough, in the text only the whole phrase counts. The text
        // has been sanitised first, so "Permission\ndenied" matches as well, but a phrase beyond
        // the length limit is not seen. This test comes before the one for time-outs, so a code
        // holding both words is reported as a missing permission.
        if (contains(lower, "permission") || contains(lower, "denied") ||
            contains(core::asciiLowerCase(native), "permission denied")) {
            return VpnChannelException(VpnChannelErrorCode::permissionDenied,
                                       std::string(kNoPermission), std::move(technical));
        }
        // A time-out that the engine itself reports, such as the code "START_TIMEOUT". The app's
        // own limit arrives as core::TimeoutError and is handled further down.
        if (contains(lower, "timeout")) {
            return VpnChannelException(VpnChannelErrorCode::timeout,
                                       std::string(error_texts::kVpnOperationTimeout),
                                       std::move(technical));
        }
        return VpnChannelException(fallbackCode, std::string(fallbackMessage),
                                   std::move(technical));
    } catch (const core::TimeoutError&) {
        return VpnChannelException::channelTimeout();
    } catch (...) {
        return VpnChannelException(fallbackCode, std::string(fallbackMessage),
                                   core::describeException(std::current_exception()));
    }
}

// Makes native text fit on one log line: each run of line breaks becomes one space, the ends are
// trimmed and the length is limited. Text without visible content becomes "none".
std::string V2RayChannel::_sanitizeNativeText(std::string_view text) {
    if (trim(text).empty()) {
        return "none";
    }
    std::string joined;
    bool inBreak = false;
    for (char c : text) {
        const bool lineBreak = c == '\r' || c == '\n';
        // Only the first character of a run adds a space, so "a\r\n\nb" gives "a b". Spaces next
        // to a break are kept: "a \nb" ends up with two.
        if (lineBreak && !inBreak) {
            joined += ' ';
        } else if (!lineBreak) {
            joined += c;
        }
        inBreak = lineBreak;
    }
    std::string single(trim(joined));
    if (core::characterCount(single) <= kNativeTextLimit) {
        return single;
    }
    // The dots come on top of the limit: a text of 301 characters is cut to 300 and ends up 303
    // long.
    return std::string(core::firstCharacters(single, kNativeTextLimit)) + "...";
}

// Returns the mapped error instead of throwing it, because its callers differ: stopLinuxVPN and
// _throwMapped throw it, repair and repin drop it once it is logged.
core::Task<VpnChannelException> V2RayChannel::_mapAndLogError(std::exception_ptr error,
                                                              VpnChannelErrorCode fallbackCode,
                                                              std::string fallbackMessage,
                                                              std::string operation,
                                                              std::string stackTrace) {
    VpnChannelException mapped = _mapError(error, fallbackCode, fallbackMessage);
    co_await AppLogger::log(withStackTrace(
        "V2RayChannel " + operation + " failed: code=" + std::string(toString(mapped.code())) +
            ", userMessage=" + mapped.userMessage() + ", technical=" + technicalOr(mapped, error),
        stackTrace));
    co_return mapped;
}

// Logs an exception that already has its code and sentence. Without the original error at hand, an
// absent technical text is written as "none", where _mapAndLogError would describe the error.
core::Task<void> V2RayChannel::_recordKnownException(VpnChannelException exception,
                                                     std::string operation,
                                                     std::string stackTrace) {
    co_await AppLogger::log(withStackTrace(
        "V2RayChannel " + operation + " failed: code=" + std::string(toString(exception.code())) +
            ", userMessage=" + exception.userMessage() +
            ", technical=" + exception.technicalMessage().value_or("none"),
        stackTrace));
}

// For the status queries, which carry on with an answer of their own: it yields nothing to throw
// and leaves the user message out of the log entry.
core::Task<void> V2RayChannel::_logNonFatalError(std::exception_ptr error, std::string operation,
                                                 std::string stackTrace) {
    VpnChannelException mapped = _mapError(error, VpnChannelErrorCode::nativeFailure, kCheckFailed);
    co_await AppLogger::log(withStackTrace("V2RayChannel non-fatal " + operation + " error: code=" +
                                               std::string(toString(mapped.code())) +
                                               ", technical=" + technicalOr(mapped, error),
                                           stackTrace));
}

// Never completes normally: both paths end in an exception, and startVpnMethod and stopVpn rely on
// that by having nothing after the call.
core::Task<void> V2RayChannel::_throwMapped(std::exception_ptr error,
                                            VpnChannelErrorCode fallbackCode,
                                            std::string fallbackMessage, std::string operation,
                                            std::string stackTrace) {
    if (std::optional<VpnChannelException> known = asChannelException(error)) {
        co_await _recordKnownException(std::move(*known), std::move(operation),
                                       std::move(stackTrace));
        // Rethrows the original through the pointer, since the copy in `known` has been moved into
        // the log call. The code and sentence set where the failure was first mapped thus reach
        // the caller.
        std::rethrow_exception(error);
    }
    VpnChannelException mapped =
        co_await _mapAndLogError(error, fallbackCode, std::move(fallbackMessage),
                                 std::move(operation), std::move(stackTrace));
    throw mapped;
}

}  // namespace vorn
