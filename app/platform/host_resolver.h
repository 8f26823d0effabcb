#pragma once

// Name lookup with a time limit. The limit cancels the lookup and ends in core::TimeoutError;
// a failed lookup ends in core::GioError.
#include <gio/gio.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/core/gobject_ptr.h"
#include "app/core/task.h"

namespace vorn::platform {

class HostResolver {
  public:
    virtual ~HostResolver() = default;
    // The host's addresses as text, in the resolver's order.
    virtual core::Task<std::vector<std::string>> lookup(std::string host,
                                                        std::chrono::milliseconds limit) = 0;
};

class GioHostResolver final : public HostResolver {
  public:
    // `resolver` defaults to GIO's default resolver (the system's).
    explicit GioHostResolver(GResolver* resolver = nullptr);
    core::Task<std::vector<std::string>> lookup(std::string host,
                                                std::chrono::milliseconds limit) override;

  private:
    core::GObjectPtr<GResolver> resolver_;
};

}  // namespace vorn::platform
