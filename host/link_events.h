// The kernel's notices of network changes (rtnetlink multicast groups), so the engine waits for an
// event instead of looking again at fixed intervals.
#pragma once

namespace link_events {

// A non-blocking rtnetlink socket that receives the groups in `groups` (RTMGRP_* bits). Open it
// before the first look at what it reports on, so that a change in between still wakes the
// reader. Closed with the object.
class Socket {
  public:
    explicit Socket(unsigned groups);
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // -1 when the socket could not be opened.
    int fd() const { return fd_; }
    // Reads every message queued now; true when one of them came from the kernel (nl_pid 0).
    // Anything else on the socket (another process can send to it) is dropped unread. An
    // overflowed queue (ENOBUFS) counts as a kernel notice: changes were lost, so look again.
    bool DrainKernelNotices();

  private:
    int fd_ = -1;
};

}  // namespace link_events
