#pragma once

// The demo service as one object: the REST test service's HTTP server answering through the
// demo's stateful API, plus the two loopback ports its default servers point at. Used by the
// vorn_vpn_demo_service program and by tests that want a service with memory.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "demo_service/demo_api.h"
#include "demo_service/latency_ports.h"
#include "tests/support/test_service.h"

namespace vorn::demo {

class DemoService {
  public:
    // Serves on the thread-default main context, on 127.0.0.1:`port` (0 picks a free one), from
    // `seedText` (the built-in seed when none). Throws SeedError for a seed of the wrong shape
    // and std::runtime_error when it cannot listen.
    explicit DemoService(std::optional<std::string_view> seedText = std::nullopt,
                         std::uint16_t port = 0);

    // "http://127.0.0.1:PORT", without a trailing slash.
    [[nodiscard]] const std::string& baseUrl() const { return http_.baseUrl(); }
    [[nodiscard]] const LatencyPorts& latencyPorts() const { return latencyPorts_; }
    // The users of the seed, as the program prints them for sign-in.
    [[nodiscard]] const Json& seedUsers() const { return seedUsers_; }

  private:
    test_service::TestService http_;
    LatencyPorts latencyPorts_;
    Json seedUsers_;
    std::unique_ptr<DemoApi> api_;
};

}  // namespace vorn::demo
