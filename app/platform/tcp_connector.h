#pragma once

// A TCP connect test with a time limit: opens a connection (no TLS, nothing sent), closes it at
// once and reports how long the connect took. It always connects directly, never through a
// desktop proxy. The limit cancels the attempt and ends in
// core::TimeoutError; a refused or failed connect ends in core::GioError.
#include <chrono>
#include <cstdint>
#include <string>

#include "app/core/task.h"

namespace vorn::platform {

class TcpConnector {
  public:
    virtual ~TcpConnector() = default;
    virtual core::Task<std::chrono::milliseconds> connectTime(std::string host, std::uint16_t port,
                                                              std::chrono::milliseconds limit) = 0;
};

class GioTcpConnector final : public TcpConnector {
  public:
    core::Task<std::chrono::milliseconds> connectTime(std::string host, std::uint16_t port,
                                                      std::chrono::milliseconds limit) override;
};

}  // namespace vorn::platform
