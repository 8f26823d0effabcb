// One thread for the engine's blocking work (starting xray, waiting for the TUN interface, the
// route helper, curl), so the GTK main loop keeps turning while it runs. Jobs run one at a time,
// in the order they were posted; when a job has run, its `done` runs on the main context that
// was the posting thread's default, where its reply can be sent.
#pragma once

#include <glib.h>
#include <sys/types.h>

#include <functional>

class EngineWorker {
  public:
    EngineWorker();
    // Drops the jobs that have not begun and waits for the one that runs; their `done` never
    // runs.
    ~EngineWorker();
    EngineWorker(const EngineWorker&) = delete;
    EngineWorker& operator=(const EngineWorker&) = delete;

    void Post(std::function<void()> work, std::function<void()> done);

  private:
    struct Queue;

    Queue* queue_;
    pid_t owner_;
};
