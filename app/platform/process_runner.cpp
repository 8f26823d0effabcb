/*
 * Starts a child process through GSubprocess, gives it an empty input, gathers both output streams
 * in memory and turns the outcome into a ProcessResult. One gioCall carries the whole exchange
 * under the time limit. A guard in the coroutine frame kills the child on every way out except the
 * one where that exchange completed. GLib buffers are held by owning pointers and copied into
 * strings at the end.
 */
#include "app/platform/process_runner.h"

#include <gio/gio.h>

#include <memory>

#include "app/core/gio_call.h"

namespace vorn::platform {
namespace {

struct BytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;

struct Output {
    BytesPtr standardOutput;
    BytesPtr standardError;
};

// The length comes from GBytes, so output with zero bytes inside is kept whole. GLib may give a
// null data pointer for empty bytes, which std::string must not be built from.
std::string text(const BytesPtr& bytes) {
    if (!bytes) {
        return {};
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return std::string(data != nullptr ? data : "", size);
}

// Ends the process unless it has ended by itself: a run nobody waits for any more leaves
// nothing running behind it.
struct KillUnlessEnded {
    // Borrowed: run() declares the owning pointer before the guard, so the guard is destroyed
    // first and the pointer is still valid in its destructor.
    GSubprocess* process;
    bool ended = false;
    ~KillUnlessEnded() {
        if (!ended) {
            g_subprocess_force_exit(process);
        }
    }
};

}  // namespace

core::Task<ProcessResult> GioProcessRunner::run(std::vector<std::string> arguments,
                                                std::chrono::milliseconds limit) {
    // These pointers lead into `arguments`, which is taken by value and so lives in the coroutine
    // frame.
    std::vector<const gchar*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    GError* error = nullptr;
    core::GObjectPtr<GSubprocess> process(
        g_subprocess_newv(argv.data(),
                          static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE |
                                                        G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                        G_SUBPROCESS_FLAGS_STDERR_PIPE),
                          &error));
    if (!process) {
        std::rethrow_exception(core::gerrorException(error));
    }
    KillUnlessEnded guard{process.get()};
    BytesPtr noInput(g_bytes_new(nullptr, 0));
    Output output = co_await core::gioCall(
        [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
            g_subprocess_communicate_async(process.get(), noInput.get(), cancellable, ready, data);
        },
        [](GObject* source, GAsyncResult* result, GError** failure) {
            GBytes* out = nullptr;
            GBytes* err = nullptr;
            g_subprocess_communicate_finish(G_SUBPROCESS(source), result, &out, &err, failure);
            return Output{BytesPtr(out), BytesPtr(err)};
        },
        limit);
    // Reached only when the exchange finished, which includes the process's exit. A timeout, an
    // error or a dropped coroutine skips this line and leaves the kill to the guard.
    guard.ended = true;

    ProcessResult result{std::nullopt, text(output.standardOutput), text(output.standardError)};
    // GLib allows the exit status to be asked for only after a normal exit: exit code 3 gives 3,
    // while a process ended by a signal leaves nullopt.
    if (g_subprocess_get_if_exited(process.get())) {
        result.exitCode = g_subprocess_get_exit_status(process.get());
    }
    co_return result;
}

}  // namespace vorn::platform
