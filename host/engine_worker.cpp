#include "host/engine_worker.h"

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace {

struct Job {
    std::function<void()> work;
    std::function<void()> done;
    GMainContext* context = nullptr;
};

// Exceptions must not unwind through GLib's C frames, nor end the worker thread (and with it
// the process): they are reported, and the job's `done` still runs.
void RunReported(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& error) {
        g_critical("engine worker: a job failed: %s", error.what());
    } catch (...) {
        g_critical("engine worker: a job failed with an unknown exception");
    }
}

gboolean RunDone(gpointer data) {
    RunReported(*static_cast<std::function<void()>*>(data));
    return G_SOURCE_REMOVE;
}

void DeleteDone(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

// An idle source, never g_main_context_invoke: that would run `done` right here, on the worker,
// whenever the main thread happens not to own its context.
void SendHome(Job& job) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_name(source, "engine worker reply");
    g_source_set_callback(source, &RunDone, new std::function<void()>(std::move(job.done)),
                          &DeleteDone);
    g_source_attach(source, job.context);
    g_source_unref(source);
    g_main_context_unref(job.context);
}

}  // namespace

struct EngineWorker::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool closing = false;
    std::thread thread;

    void Serve() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return closing || !jobs.empty(); });
                if (closing) {
                    return;
                }
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            RunReported(job.work);
            SendHome(job);
        }
    }
};

EngineWorker::EngineWorker() : queue_(new Queue), owner_(getpid()) {
    queue_->thread = std::thread([queue = queue_] { queue->Serve(); });
}

EngineWorker::~EngineWorker() {
    // A forked copy of the process has the worker's memory but not its thread, and its lock may
    // stay taken for ever: there is nothing to wait for, so the queue is left as it is.
    if (getpid() != owner_) {
        return;
    }
    std::deque<Job> dropped;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->closing = true;
        dropped.swap(queue_->jobs);
    }
    queue_->wake.notify_all();
    queue_->thread.join();
    for (Job& job : dropped) {
        g_main_context_unref(job.context);
    }
    delete queue_;
}

void EngineWorker::Post(std::function<void()> work, std::function<void()> done) {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->jobs.push_back(
            {std::move(work), std::move(done), g_main_context_ref_thread_default()});
    }
    queue_->wake.notify_one();
}
