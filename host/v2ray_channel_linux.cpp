#include "host/v2ray_channel_linux.h"

#include <gio/gio.h>
#include <glib-unix.h>

#include <functional>
#include <list>
#include <utility>

#include "embedder/messenger.h"
#include "embedder/standard_codec.h"
#include "host/dns_outlook_query.h"
#include "host/engine_worker.h"
#include "host/resolv_conf_watch.h"
#include "host/runtime_files.h"
#include "route_helper/protocol.h"

std::unique_ptr<V2RayEngineLinux> g_v2ray_engine;

namespace {

constexpr char kChannelLogPath[] = "runner_native_linux.log";

// What the quick queries answer from, and how many starts and stops are queued or running; read
// and written on the main loop only.
EngineStatus g_engine_status;
int g_starts_and_stops_pending = 0;
// The timer that keeps xray's log within its cap while a session runs; 0 when none.
guint g_log_cap_timer = 0;
constexpr guint kLogCapIntervalS = 10;

// Made by the first registration, so at exit it is destroyed before the engine: the operation
// that still runs ends before the engine's destructor stops xray and restores the routes.
EngineWorker& Worker() {
    static EngineWorker worker;
    return worker;
}

void ChannelLog(const std::string& line) {
    runtime_files::AppendLine(kChannelLogPath, line);
}

// What an operation left, taken on the worker while it still holds the engine.
struct Outcome {
    bool ok = false;
    std::string last_error;
    EngineStatus status;
};

using Operation = std::function<bool(V2RayEngineLinux&)>;
using Reply = std::function<void(embedder::MethodCall&, const Outcome&)>;

// xray at debug level writes a line for every connection into a file in a RAM-backed
// directory: while it runs, the file is kept within its cap. The timer ends with the session.
gboolean CapXrayLog(gpointer /*data*/) {
    runtime_files::CapSize(g_engine_status.xray_error_log_path);
    if (g_engine_status.IsRunning()) {
        return G_SOURCE_CONTINUE;
    }
    g_log_cap_timer = 0;
    return G_SOURCE_REMOVE;
}

void WatchXrayLog() {
    if (g_log_cap_timer == 0 && g_engine_status.IsRunning()) {
        g_log_cap_timer = g_timeout_add_seconds(kLogCapIntervalS, &CapXrayLog, nullptr);
    }
}

// The "isRunning" answer now: while a start or stop runs, the one from before it (a process test
// made now could see xray already gone in the middle of a stop, before the stop is answered);
// otherwise the truth now, so an xray that ended by itself reads as not running at once.
bool RunningNow() {
    return g_starts_and_stops_pending > 0 ? g_engine_status.was_running
                                          : g_engine_status.IsRunning();
}

// The session's /etc/resolv.conf while it writes the file itself; none otherwise.
std::unique_ptr<ResolvConfWatch> g_resolv_conf_watch;

// Asks the engine to put the tunnel's DNS back; the watch hears when that has been answered.
void ReassertDns() {
    V2RayEngineLinux* engine = g_v2ray_engine.get();
    auto ok = std::make_shared<bool>(false);
    Worker().Post([engine, ok] { *ok = engine->ReassertDns(); },
                  [ok] {
                      // A failure is in the engine's log; the tunnel check decides what becomes
                      // of the session.
                      ChannelLog(std::string("[LINUX CHANNEL] DNS reassert result = ") +
                                 (*ok ? "true" : "false"));
                      if (g_resolv_conf_watch) {
                          g_resolv_conf_watch->Done();
                      }
                  });
}

// Watches the file exactly while a running session writes it.
void FollowResolvConf() {
    const bool wanted = g_engine_status.IsRunning() &&
                        g_engine_status.dns_mode == route_helper::protocol::kDnsModeDirect;
    if (!wanted) {
        g_resolv_conf_watch.reset();
    } else if (!g_resolv_conf_watch) {
        g_resolv_conf_watch =
            std::make_unique<ResolvConfWatch>(g_engine_status.resolv_conf_path, &ReassertDns);
    }
}

// "watchStatus" calls waiting for the answer to differ from the one their caller knows.
struct StatusWatcher {
    std::shared_ptr<embedder::MethodCall> call;
    bool known = false;
    guint limit_source = 0;
};
std::list<StatusWatcher> g_status_watchers;
constexpr guint kStatusWatchLimitS = 30;

// xray's exit, seen on its pidfd from the main loop: a watcher hears of a crashed engine at
// once, not at the next poll. The ChildProcess is kept here while its descriptor is watched.
std::shared_ptr<ChildProcess> g_watched_xray;
guint g_xray_exit_source = 0;

void AnswerStatusWatchers() {
    const bool running = RunningNow();
    for (auto watcher = g_status_watchers.begin(); watcher != g_status_watchers.end();) {
        if (watcher->known == running) {
            ++watcher;
            continue;
        }
        g_source_remove(watcher->limit_source);
        watcher->call->RespondSuccess(embedder::EncodableValue(running));
        watcher = g_status_watchers.erase(watcher);
    }
}

gboolean OnXrayExit(gint /*fd*/, GIOCondition /*condition*/, gpointer /*data*/) {
    g_xray_exit_source = 0;
    g_watched_xray.reset();
    FollowResolvConf();
    AnswerStatusWatchers();
    return G_SOURCE_REMOVE;
}

// Follows the xray of the current status, whichever it is.
void WatchXrayExit() {
    if (g_watched_xray == g_engine_status.xray) {
        return;
    }
    if (g_xray_exit_source != 0) {
        g_source_remove(g_xray_exit_source);
        g_xray_exit_source = 0;
    }
    g_watched_xray = g_engine_status.xray;
    if (g_watched_xray && g_watched_xray->exit_fd() >= 0) {
        g_xray_exit_source =
            g_unix_fd_add(g_watched_xray->exit_fd(), G_IO_IN, &OnXrayExit, nullptr);
    }
}

// The answer is due now when it differs from `known` (or nothing is known); otherwise it waits
// for a change, at most kStatusWatchLimitS, and then answers what holds.
void WatchStatus(embedder::MethodCall* method_call) {
    const embedder::EncodableValue& args = method_call->arguments();
    const auto* map = args.get_if<embedder::EncodableMap>();
    const embedder::EncodableValue* known = map != nullptr ? map->find("running") : nullptr;
    const bool* known_running = known != nullptr ? known->get_if<bool>() : nullptr;
    if (known_running == nullptr || *known_running != RunningNow()) {
        method_call->RespondSuccess(embedder::EncodableValue(RunningNow()));
        return;
    }
    auto& watcher = g_status_watchers.emplace_back();
    watcher.call = std::make_shared<embedder::MethodCall>(*method_call);
    watcher.known = *known_running;
    auto* position = new std::list<StatusWatcher>::iterator(std::prev(g_status_watchers.end()));
    watcher.limit_source = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, kStatusWatchLimitS,
        [](gpointer data) -> gboolean {
            auto* at = static_cast<std::list<StatusWatcher>::iterator*>(data);
            (*at)->call->RespondSuccess(embedder::EncodableValue(RunningNow()));
            g_status_watchers.erase(*at);
            return G_SOURCE_REMOVE;
        },
        position,
        [](gpointer data) { delete static_cast<std::list<StatusWatcher>::iterator*>(data); });
}

embedder::EncodableValue SetupAnswer(const SetupStatus& setup) {
    embedder::EncodableList commands;
    for (const std::string& command : setup.fix_commands) {
        commands.emplace_back(command);
    }
    return embedder::EncodableValue(embedder::EncodableMap{
        {"xray_ready", setup.xray_ready},
        {"helper_ready", setup.helper_ready},
        {"in_group", setup.in_group},
        {"group_pending_login", setup.group_pending_login},
        {"nftables_ready", setup.nftables_ready},
        {"dns_mode", setup.dns_mode},
        {"dns_blocked", setup.dns_blocked},
        {"fix_commands", std::move(commands)},
    });
}

// How long the setup check waits for the helper's `dns-mode`; without an answer it tells the
// rest of the setup and names no DNS mode.
constexpr int kDnsOutlookLimitMs = 3000;

struct SetupCheckJob {
    std::shared_ptr<embedder::MethodCall> call;
    std::function<SetupStatus()> check;
    std::function<std::vector<std::string>(const SetupStatus&)> fixes;
    // The installed helper, asked about DNS once the rest is known to be ready for it.
    std::string helper;
    ChildEnvironment helper_environment;
    SetupStatus status;
};

// Only the helper the setup installed is asked: another would not run as root. Its answer comes
// from a child on the main loop (QueryDnsOutlook), and the commands are made again with it.
void AnswerWithDns(const SetupCheckJob& job) {
    if (!job.status.helper_ready) {
        job.call->RespondSuccess(SetupAnswer(job.status));
        return;
    }
    QueryDnsOutlook(job.helper, job.helper_environment, kDnsOutlookLimitMs,
                    [call = job.call, fixes = job.fixes, status = job.status](
                        std::optional<route_helper_call::DnsOutlook> outlook) mutable {
                        if (outlook) {
                            status.dns_mode = outlook->mode;
                            status.dns_blocked = outlook->blocked;
                        }
                        status.fix_commands = fixes(status);
                        call->RespondSuccess(SetupAnswer(status));
                    });
}

// The setup check's user and group look-ups go through NSS, which may wait for a directory
// service (LDAP, sssd) for as long as it likes: they run in GIO's thread pool, and the answer is
// sent from the main loop when they are done.
void CheckSetupInThread(embedder::MethodCall* method_call, const V2RayEngineLinux& engine) {
    auto* job = new SetupCheckJob{std::make_shared<embedder::MethodCall>(*method_call),
                                  engine.SetupCheck(),
                                  engine.SetupFixes(),
                                  engine.SetupHelperPath(),
                                  engine.HelperEnvironment(),
                                  {}};
    GTask* task = g_task_new(
        nullptr, nullptr,
        [](GObject* /*source*/, GAsyncResult* result, gpointer /*data*/) {
            AnswerWithDns(*static_cast<SetupCheckJob*>(g_task_get_task_data(G_TASK(result))));
        },
        nullptr);
    g_task_set_task_data(task, job,
                         [](gpointer data) { delete static_cast<SetupCheckJob*>(data); });
    g_task_run_in_thread(task, [](GTask* running, gpointer /*source*/, gpointer data,
                                  GCancellable* /*cancellable*/) {
        auto* work = static_cast<SetupCheckJob*>(data);
        work->status = work->check();
        g_task_return_boolean(running, TRUE);
    });
    g_object_unref(task);
}

// Whether a pending operation holds the "isRunning" answer at what it was before it began.
enum class Holds { status, nothing };

void Queue(embedder::MethodCall* method_call, Operation operation, Reply reply,
           Holds holds = Holds::nothing) {
    // The copy keeps the call's answer slot open after this handler has returned.
    auto call = std::make_shared<embedder::MethodCall>(*method_call);
    auto outcome = std::make_shared<Outcome>();
    V2RayEngineLinux* engine = g_v2ray_engine.get();
    const int held = holds == Holds::status ? 1 : 0;
    g_starts_and_stops_pending += held;
    Worker().Post(
        [engine, operation = std::move(operation), outcome] {
            outcome->ok = operation(*engine);
            if (!outcome->ok) {
                outcome->last_error = engine->LastError();
            }
            outcome->status = engine->Snapshot();
        },
        [call, reply = std::move(reply), outcome, held] {
            g_starts_and_stops_pending -= held;
            g_engine_status = outcome->status;
            WatchXrayLog();
            WatchXrayExit();
            FollowResolvConf();
            reply(*call, *outcome);
            AnswerStatusWatchers();
        });
}

// "start", "stop" and "repair": true, or the error code with the engine's last error.
Reply ReplyWithOutcome(const char* method, const char* error_code) {
    return [method, error_code](embedder::MethodCall& call, const Outcome& outcome) {
        ChannelLog(std::string("[LINUX CHANNEL] ") + method +
                   " result = " + (outcome.ok ? "true" : "false"));
        if (outcome.ok) {
            call.RespondSuccess(embedder::EncodableValue(true));
        } else {
            call.RespondError(error_code, outcome.last_error);
        }
    };
}

}  // namespace

std::string get_string_arg(const embedder::EncodableValue& args, const char* key,
                           const char* default_value) {
    return args.text_at(key).value_or(default_value);
}

bool get_bool_arg(const embedder::EncodableValue& args, const char* key, bool default_value) {
    if (const auto* map = args.get_if<embedder::EncodableMap>()) {
        if (const embedder::EncodableValue* value = map->find(key)) {
            if (const auto* flag = value->get_if<bool>()) {
                return *flag;
            }
        }
    }
    return default_value;
}

StartArguments ReadStartArguments(const embedder::EncodableValue& args) {
    StartArguments start;
    start.config = get_string_arg(args, "config_data", get_string_arg(args, "config", "").c_str());
    start.apps_filter_mode = get_string_arg(args, "apps_filter_mode", "allow");
    start.settings.block_traffic = get_bool_arg(args, "block_traffic", false);
    start.settings.allow_local_network = get_bool_arg(args, "allow_local_network", true);
    start.settings.api_host = get_string_arg(args, "api_host", "");
    if (const auto* map = args.get_if<embedder::EncodableMap>()) {
        const embedder::EncodableValue* apps = map->find("selected_apps");
        if (const auto* list =
                apps != nullptr ? apps->get_if<embedder::EncodableList>() : nullptr) {
            for (const auto& item : *list) {
                if (const auto* text = item.get_if<std::string>()) {
                    start.selected_apps.push_back(*text);
                }
            }
        }
    }
    return start;
}

void method_call_cb(embedder::MethodChannel* /*channel*/, embedder::MethodCall* method_call,
                    gpointer /*user_data*/) {
    const std::string& method = method_call->method_name();

    if (method == "start") {
        ChannelLog("[LINUX CHANNEL] start requested");
        Queue(
            method_call,
            [start = ReadStartArguments(method_call->arguments())](V2RayEngineLinux& engine) {
                return engine.Start(start.config, start.apps_filter_mode, start.selected_apps,
                                    start.settings);
            },
            ReplyWithOutcome("start", "START_FAILED"), Holds::status);
    } else if (method == "stop") {
        ChannelLog("[LINUX CHANNEL] stop requested");
        Queue(
            method_call,
            [keep_blocking = get_bool_arg(method_call->arguments(), "keep_blocking", false)](
                V2RayEngineLinux& engine) { return engine.Stop(keep_blocking); },
            ReplyWithOutcome("stop", "STOP_FAILED"), Holds::status);
    } else if (method == "repair") {
        ChannelLog("[LINUX CHANNEL] repair requested");
        Queue(
            method_call, [](V2RayEngineLinux& engine) { return engine.Repair(); },
            ReplyWithOutcome("repair", "REPAIR_FAILED"));
    } else if (method == "repin") {
        ChannelLog("[LINUX CHANNEL] repin requested");
        Queue(
            method_call, [](V2RayEngineLinux& engine) { return engine.Repin(); },
            ReplyWithOutcome("repin", "REPIN_FAILED"));
    } else if (method == "checkLinuxTunnel") {
        Queue(
            method_call, [](V2RayEngineLinux& engine) { return engine.CheckTunnel(); },
            [](embedder::MethodCall& call, const Outcome& outcome) {
                call.RespondSuccess(embedder::EncodableValue(outcome.ok));
            });
    } else if (method == "isRunning" || method == "status") {
        // Answered now, never queued behind an operation: a poll that timed out behind a slow
        // start, stop or tunnel check would read as "not running" and end a session that is
        // fine (see RunningNow).
        method_call->RespondSuccess(embedder::EncodableValue(RunningNow()));
    } else if (method == "watchStatus") {
        // The quick query's answer once it changes: the app follows the engine without polling.
        WatchStatus(method_call);
    } else if (method == "getXrayLastError") {
        // Xray appends to its log whenever it likes; the file is read as it is now.
        method_call->RespondSuccess(embedder::EncodableValue(g_engine_status.ReadRuntimeError()));
    } else if (method == "checkSetup") {
        // Never queued behind a slow start, nor run on the main loop (see CheckSetupInThread);
        // the helper's word on DNS follows.
        CheckSetupInThread(method_call, *g_v2ray_engine);
    } else if (method == "getLastNativeResponse") {
        method_call->RespondSuccess(embedder::EncodableValue(g_engine_status.last_response));
    } else if (method == "getLogTails") {
        // The end of each log as it is now, for the app's problem report (which masks secrets).
        constexpr std::size_t kTailBytes = 8 * 1024;
        const auto tail = [](const std::string& path) {
            return embedder::EncodableValue(runtime_files::ReadTail(path, kTailBytes));
        };
        method_call->RespondSuccess(embedder::EncodableValue(embedder::EncodableMap{
            {"engine", tail(g_engine_status.engine_log_path)},
            {"xray", tail(g_engine_status.xray_error_log_path)},
            {"helper", tail(g_engine_status.helper_log_path)},
            {"channel", tail(kChannelLogPath)},
        }));
    } else if (method == "getTunnelAddress") {
        // The public address the last tunnel check saw; empty when it saw none.
        method_call->RespondSuccess(embedder::EncodableValue(g_engine_status.tunnel_address));
    } else {
        method_call->RespondNotImplemented();
    }
}

void register_v2ray_channel_linux(VornMessenger* messenger) {
    if (!g_v2ray_engine) {
        g_v2ray_engine = std::make_unique<V2RayEngineLinux>();
    }
    g_engine_status = g_v2ray_engine->Snapshot();
    WatchXrayExit();
    FollowResolvConf();
    Worker();  // made now, after the engine: see Worker()
    auto codec = std::make_shared<embedder::StandardMethodCodec>();
    // The messenger calls back into the channel for the rest of the process, so it is never
    // released.
    auto* channel = new embedder::MethodChannel(*messenger, "v2ray", codec);
    channel->SetMethodCallHandler(method_call_cb, nullptr, nullptr);
    codec.reset();
}
