#include "tests/support/main_loop_wait.h"

#include <glib.h>

namespace vorn::test_service {

bool runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    GMainContext* context = g_main_context_ref_thread_default();
    bool expired = false;
    // The limit is a source of its own so that a blocking iteration wakes up when it passes.
    GSource* deadline = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(
        deadline,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(deadline, context);

    bool result = done();
    while (!result && !expired) {
        g_main_context_iteration(context, TRUE);
        result = done();
    }
    g_source_destroy(deadline);
    g_source_unref(deadline);
    g_main_context_unref(context);
    return result;
}

void runLoopFor(std::chrono::milliseconds duration) {
    // Nothing but the time limit can end the wait.
    static_cast<void>(runLoopUntil([] { return false; }, duration));
}

}  // namespace vorn::test_service
