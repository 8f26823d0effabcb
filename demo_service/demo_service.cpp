/*
 * Joins the HTTP server, the latency sockets and the API: both sets of ports must be known before
 * the seed is parsed, since its servers may name them.
 */
#include "demo_service/demo_service.h"

#include <string>

namespace vorn::demo {
namespace {

std::uint16_t portOf(const std::string& baseUrl) {
    // Takes the digits after the last colon, so a base URL ending in ":8080" gives 8080.
    return static_cast<std::uint16_t>(std::stoul(baseUrl.substr(baseUrl.rfind(':') + 1)));
}

}  // namespace

DemoService::DemoService(std::optional<std::string_view> seedText, std::uint16_t port)
    : http_(test_service::TestService::Tls::none, port) {
    Seed seed = parseSeed(seedText.value_or(defaultSeedText()),
                          PortNames{{"$service_port", portOf(http_.baseUrl())},
                                    {"$refusing_port", latencyPorts_.refusingPort()},
                                    {"$silent_port", latencyPorts_.silentPort()}});
    // Copied first, because the seed is moved into the API next.
    seedUsers_ = seed.users;
    api_ = std::make_unique<DemoApi>(std::move(seed), http_.baseUrl());
    http_.stopRecording();
    http_.setResponder([this](const RecordedRequest& request) { return api_->respond(request); });
}

}  // namespace vorn::demo
