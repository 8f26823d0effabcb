// Tests gioCall against real GIO on the real GLib loop: reading a temporary file, a missing
// file, and a pipe that never delivers data (so the call only ends when it is cancelled). The
// finish step records when GIO reports back, which shows that a call whose waiter left is
// cancelled and that its late report reaches nobody.
#include "app/core/gio_call.h"

#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/core/task_scope.h"
#include "app/core/testing/run_task.h"

namespace vorn::core {
namespace {

using namespace std::chrono_literals;
using testing::runTask;

// The path is taken by value because the coroutine frame must own it: the tests pass a temporary
// string that may be gone by the time a suspended load resumes.
Task<std::string> loadFile(std::string path) {
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    // The first lambda starts the call and must hand GIO the cancellable, callback and data
    // pointer it was given, since these connect the operation to the waiting coroutine. The second
    // lambda turns GIO's result into the value of the co_await, or fills in the error that gioCall
    // throws as GioError.
    GCharPtr contents = co_await gioCall(
        [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
            g_file_load_contents_async(file.get(), cancellable, ready, data);
        },
        [](GObject* source, GAsyncResult* result, GError** error) {
            gchar* text = nullptr;
            // The finish function passes ownership of the text to the caller, so it goes straight
            // into a GCharPtr. On failure the text stays null and only the error is set.
            g_file_load_contents_finish(G_FILE(source), result, &text, nullptr, nullptr, error);
            return GCharPtr(text);
        });
    // The length was not requested above, so the string ends at the first nul byte. GIO puts a nul
    // after the data, which makes this work for plain text.
    co_return std::string(contents.get());
}

// What the test learns about one read from a silent pipe.
struct PipeRead {
    GCancellable* cancellable = nullptr;  // referenced while the test runs
    bool reportedBack = false;
    // Drops the extra reference that readPipe took. The pointer is still null if the read was
    // never started.
    ~PipeRead() {
        if (cancellable != nullptr) {
            g_object_unref(cancellable);
        }
    }
};

// Keeps the write end open without writing to it, so a read sees neither data nor end of file and
// stays pending until it is cancelled.
class SilentPipe {
  public:
    SilentPipe() {
        EXPECT_EQ(pipe(fds_.data()), 0);
        // TRUE makes the stream the owner of the read end, which it closes itself. The destructor
        // therefore closes only the write end; closing both would close the read descriptor twice.
        stream_.reset(g_unix_input_stream_new(fds_[0], TRUE));
    }
    ~SilentPipe() { close(fds_[1]); }
    GInputStream* stream() { return stream_.get(); }

  private:
    std::array<int, 2> fds_{};
    GObjectPtr<GInputStream> stream_;
};

// The stream and probe are borrowed, and must outlive GIO's report rather than just this task,
// because the finish step still writes to the probe after the waiter has gone.
Task<gssize> readPipe(GInputStream* stream, PipeRead* probe,
                      std::optional<std::chrono::milliseconds> limit) {
    // Static because GIO keeps this address until the read reports back, which can be after the
    // coroutine frame is destroyed.
    static std::array<char, 16> buffer;
    co_return co_await gioCall(
        [=](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
            // The extra reference lets a test inspect the cancellable after the call has ended.
            probe->cancellable = G_CANCELLABLE(g_object_ref(cancellable));
            g_input_stream_read_async(stream, buffer.data(), buffer.size(), G_PRIORITY_DEFAULT,
                                      cancellable, ready, data);
        },
        [probe](GObject* source, GAsyncResult* result, GError** error) {
            probe->reportedBack = true;
            return g_input_stream_read_finish(G_INPUT_STREAM(source), result, error);
        },
        limit);
}

// Takes the flag by reference so that each pass sees what a callback has changed. TRUE blocks
// until a source is ready, so a report that never comes shows up as a hanging test, not as a
// failed check.
void runLoopUntil(const bool& condition) {
    while (!condition) {
        g_main_context_iteration(loopContext(), TRUE);
    }
}

TEST(GioCall, DeliversTheResultOfTheCall) {
    // A writable array, because mkstemp replaces the X characters in place with the name it chose.
    char path[] = "/tmp/vorn_gio_call_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "contents", 8), 8);
    close(fd);
    EXPECT_EQ(runTask(loadFile(path)), "contents");
    unlink(path);
}

TEST(GioCall, GErrorBecomesGioErrorWithItsDomainAndCode) {
    try {
        runTask(loadFile("/nonexistent/vorn/file"));
        FAIL() << "no error";
    } catch (const GioError& error) {
        EXPECT_TRUE(error.matches(G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) << error.what();
    }
}

TEST(GioCall, TimeLimitReleasesTheWaiterCancelsTheCallAndDropsItsLateReport) {
    SilentPipe pipe;
    PipeRead probe;
    EXPECT_THROW(runTask(readPipe(pipe.stream(), &probe, 20ms)), TimeoutError);
    ASSERT_NE(probe.cancellable, nullptr);
    EXPECT_TRUE(g_cancellable_is_cancelled(probe.cancellable));
    // Returning from this loop is itself the check: the finish step ran although its waiter had
    // already left with TimeoutError.
    runLoopUntil(probe.reportedBack);
}

TEST(GioCall, DestroyedWaiterCancelsTheCall) {
    SilentPipe pipe;
    PipeRead probe;
    {
        TaskScope scope;
        scope.spawn(readPipe(pipe.stream(), &probe, std::nullopt));
        // Already set here because spawn runs the task up to its first suspension before it
        // returns.
        ASSERT_NE(probe.cancellable, nullptr);
        EXPECT_FALSE(g_cancellable_is_cancelled(probe.cancellable));
    }
    // The closing brace destroyed the scope and the suspended task with it; nothing in the test
    // cancels the read directly.
    EXPECT_TRUE(g_cancellable_is_cancelled(probe.cancellable));
    runLoopUntil(probe.reportedBack);
}

// Turns each way the read can end into a different text, so the test can tell a cancellation from
// a GioError.
Task<std::string> readAndName(GInputStream* stream, PipeRead* probe) {
    try {
        co_await readPipe(stream, probe, std::nullopt);
        co_return "data";
    } catch (const Cancelled&) {
        co_return "cancelled";
    } catch (const GioError& error) {
        co_return std::string("error: ") + error.what();
    }
}

TEST(GioCall, CancellationIsAnOutcomeOfItsOwnNotAGioError) {
    SilentPipe pipe;
    PipeRead probe;
    // Scheduled before the read exists, but run only once runTask turns the loop, when readPipe
    // has stored the cancellable.
    auto cancelSoon = callSoon([&] { g_cancellable_cancel(probe.cancellable); });
    EXPECT_EQ(runTask(readAndName(pipe.stream(), &probe)), "cancelled");
}

}  // namespace
}  // namespace vorn::core
