#pragma once

// Two loopback ports for the demo's servers, so that a latency test meets the two failures a
// real server list has: one port refuses every connection at once, the other never completes a
// connection, so the client's own time limit ends the attempt.
#include <cstdint>

namespace vorn::demo {

class LatencyPorts {
  public:
    // Throws std::system_error when the sockets cannot be set up.
    LatencyPorts();
    ~LatencyPorts();
    LatencyPorts(const LatencyPorts&) = delete;
    LatencyPorts& operator=(const LatencyPorts&) = delete;

    [[nodiscard]] std::uint16_t refusingPort() const { return refusingPort_; }
    [[nodiscard]] std::uint16_t silentPort() const { return silentPort_; }

  private:
    // Bound but never listening: the port stays ours and the kernel answers every SYN with a reset.
    int refusing_ = -1;
    // Listening with a queue of one that our own connections fill: the kernel then drops every
    // further SYN, so a client waits as it would for a host that is down.
    int silent_ = -1;
    int fillers_[2] = {-1, -1};
    std::uint16_t refusingPort_ = 0;
    std::uint16_t silentPort_ = 0;
};

}  // namespace vorn::demo
