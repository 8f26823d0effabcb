/*
 * Keeps a file in place by turning changes seen in its directory into paced calls of reassert_.
 * OnEvent sets pending_ and calls Schedule, which arms a single GLib timer; OnTimer asks
 * ReassertPacing for a slot and then makes the call. From then until the owner calls Done,
 * running_ holds back further timers while events still set pending_. Everything shares these
 * plain fields without a lock, so events, timer and Done must run on the same main loop.
 */
#include "host/resolv_conf_watch.h"

#include <algorithm>

bool ReassertPacing::TryRun(Clock::time_point now) {
    // Runs are stored in time order, so only the front needs checking. A run at 0 ms still counts
    // at 4999 ms and is dropped at 5000 ms. A refused attempt is not stored and so does not
    // lengthen the wait.
    while (!runs_.empty() && now - runs_.front() >= kWindow) {
        runs_.pop_front();
    }
    if (runs_.size() >= static_cast<std::size_t>(kMaxRuns)) {
        return false;
    }
    runs_.push_back(now);
    return true;
}

ReassertPacing::Clock::time_point ReassertPacing::NextAllowed() const {
    // With a slot free this is the clock's epoch, which lies in the past, so Schedule falls back
    // to kSettle. With ten runs stored, the oldest 1200 ms ago, the wait is 3800 ms.
    return runs_.size() < static_cast<std::size_t>(kMaxRuns) ? Clock::time_point{}
                                                             : runs_.front() + kWindow;
}

ResolvConfWatch::ResolvConfWatch(const std::string& path, Reassert reassert)
    : reassert_(std::move(reassert)) {
    GFile* file = g_file_new_for_path(path.c_str());
    GFile* directory = g_file_get_parent(file);
    gchar* name = g_file_get_basename(file);
    name_ = name;
    g_free(name);
    if (directory != nullptr) {
        monitor_ =
            g_file_monitor_directory(directory, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
        g_object_unref(directory);
    }
    g_object_unref(file);
    if (monitor_ != nullptr) {
        g_signal_connect(monitor_, "changed", G_CALLBACK(&ResolvConfWatch::OnEvent), this);
    }
    // The helper wrote the file while xray settled, before the start was answered and the watch
    // began: a change in between would be missed without one look now.
    pending_ = true;
    Schedule();
}

ResolvConfWatch::~ResolvConfWatch() {
    if (timer_ != 0) {
        g_source_remove(timer_);
    }
    if (monitor_ != nullptr) {
        g_signal_handlers_disconnect_by_data(monitor_, this);
        g_file_monitor_cancel(monitor_);
        g_object_unref(monitor_);
    }
}

void ResolvConfWatch::OnEvent(GFileMonitor* /*monitor*/, GFile* file, GFile* other,
                              GFileMonitorEvent event, gpointer self) {
    auto* watch = static_cast<ResolvConfWatch*>(self);
    const auto named = [watch](GFile* candidate) {
        if (candidate == nullptr) {
            return false;
        }
        gchar* name = g_file_get_basename(candidate);
        const bool same = name != nullptr && watch->name_ == name;
        g_free(name);
        return same;
    };
    switch (event) {
        case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
        case G_FILE_MONITOR_EVENT_CREATED:
        case G_FILE_MONITOR_EVENT_DELETED:
        case G_FILE_MONITOR_EVENT_MOVED_IN:
        case G_FILE_MONITOR_EVENT_MOVED_OUT:
            if (!named(file)) {
                return;
            }
            break;
        // A file renamed over ours, or ours renamed away.
        case G_FILE_MONITOR_EVENT_RENAMED:
            if (!named(file) && !named(other)) {
                return;
            }
            break;
        default:
            // Attribute changes, and the writes that CHANGES_DONE_HINT ends.
            return;
    }
    watch->pending_ = true;
    watch->Schedule();
}

void ResolvConfWatch::Schedule() {
    // An armed timer is left as it is, so later events join it instead of pushing it back.
    if (running_ || timer_ != 0 || !pending_) {
        return;
    }
    const auto now = ReassertPacing::Clock::now();
    const auto wait =
        std::max(std::chrono::duration_cast<std::chrono::milliseconds>(pacing_.NextAllowed() - now),
                 std::chrono::milliseconds(kSettle));
    timer_ = g_timeout_add(static_cast<guint>(wait.count()), &ResolvConfWatch::OnTimer, this);
}

gboolean ResolvConfWatch::OnTimer(gpointer self) {
    auto* watch = static_cast<ResolvConfWatch*>(self);
    // Returning G_SOURCE_REMOVE destroys this source, so its id must be forgotten first: Schedule
    // would otherwise refuse to arm another, and the destructor would remove a dead id.
    watch->timer_ = 0;
    if (!watch->pacing_.TryRun(ReassertPacing::Clock::now())) {
        // The cast to milliseconds rounds the wait down, so the timer can fire just before the
        // slot opens; pending_ is still set and another timer follows.
        watch->Schedule();
        return G_SOURCE_REMOVE;
    }
    // Both flags change before the call, so an event during the request sets pending_ again for
    // Done to find, and a Done from inside reassert_ works too.
    watch->pending_ = false;
    watch->running_ = true;
    watch->reassert_();
    return G_SOURCE_REMOVE;
}

void ResolvConfWatch::Done() {
    running_ = false;
    Schedule();
}
