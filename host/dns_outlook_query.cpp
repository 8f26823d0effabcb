/*
 * Spawns the helper with its output on a pipe, then lets an asynchronous read race a timer. Both
 * callbacks own a heap-allocated shared pointer to the same Query, which therefore lives until the
 * later of them is released. Whichever comes first calls Answer, and the other finds the callback
 * already gone. A failed spawn answers at once, before QueryDnsOutlook returns.
 */
#include "host/dns_outlook_query.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// One query: answered by whichever comes first, the helper's output or the limit.
struct Query {
    // Empty once the query is answered; Answer uses this as its only test.
    DnsOutlookDone done;
    GCancellable* cancellable = g_cancellable_new();
    guint limit_source = 0;

    ~Query() { g_object_unref(cancellable); }

    void Answer(std::optional<route_helper_call::DnsOutlook> outlook) {
        if (!done) {
            return;
        }
        // Emptied before the call, so a callback that leads back into Answer finds nothing left to
        // run.
        DnsOutlookDone answer = std::move(done);
        done = nullptr;
        if (limit_source != 0) {
            g_source_remove(limit_source);
            limit_source = 0;
        }
        answer(std::move(outlook));
    }
};

void OnOutput(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes over the reference allocated for this read and frees it on return, also after the
    // limit has already answered.
    std::unique_ptr<std::shared_ptr<Query>> holder(static_cast<std::shared_ptr<Query>*>(data));
    gchar* output = nullptr;
    const gboolean read = g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result,
                                                               &output, nullptr, nullptr);
    std::optional<route_helper_call::DnsOutlook> outlook;
    if (read && output != nullptr) {
        outlook = route_helper_call::ReadDnsOutlook(output);
    }
    g_free(output);
    (*holder)->Answer(std::move(outlook));
}

}  // namespace

void QueryDnsOutlook(const std::string& helper, const ChildEnvironment& environment, int limit_ms,
                     DnsOutlookDone done) {
    auto query = std::make_shared<Query>();
    query->done = std::move(done);

    GSubprocessLauncher* launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
        G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    g_subprocess_launcher_set_environ(launcher, const_cast<gchar**>(environment.envp()));
    route_helper_call::Request request;
    request.verb = route_helper_call::Verb::dns_mode;
    std::vector<std::string> arguments = route_helper_call::Arguments(request);
    arguments.insert(arguments.begin(), helper);
    // Filled only after the helper's path went in at the front, because that insertion moves the
    // strings these pointers refer to.
    std::vector<const gchar*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    GSubprocess* child = g_subprocess_launcher_spawnv(launcher, argv.data(), nullptr);
    g_object_unref(launcher);
    if (child == nullptr) {
        query->Answer(std::nullopt);
        return;
    }
    query->limit_source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::max(0, limit_ms)),
        [](gpointer data) -> gboolean {
            auto& waiting = *static_cast<std::shared_ptr<Query>*>(data);
            // Cleared first because returning G_SOURCE_REMOVE ends this source; otherwise Answer
            // would remove it while its callback is still running.
            waiting->limit_source = 0;
            // This stops the read, not the child. OnOutput still runs afterwards, with a failed
            // read, and releases its reference.
            g_cancellable_cancel(waiting->cancellable);
            waiting->Answer(std::nullopt);
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Query>(query),
        [](gpointer data) { delete static_cast<std::shared_ptr<Query>*>(data); });
    g_subprocess_communicate_utf8_async(child, nullptr, query->cancellable, &OnOutput,
                                        new std::shared_ptr<Query>(query));
    // The pending read holds its own reference to the subprocess, so this one can go.
    g_object_unref(child);
}
