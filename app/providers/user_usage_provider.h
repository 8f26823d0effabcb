#pragma once

// The account's traffic over all its devices, and how many devices it has, as the service counts
// them. Only the account page asks for them. A load asked for while one runs joins it (one
// request; every caller's await ends with it); a failed load keeps the old figures and leaves the
// user-facing message in errorMessage(). The figures outlive sign-out, so a later visit shows them
// until its own load ends.
//
// Loads run in this object's own shared operation and reach their end whoever awaited them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/core/change_notifier.h"
#include "app/core/shared_operation.h"
#include "app/core/task.h"

namespace vorn {

class ApiService;
class NetworkService;

class UserUsageProvider : public core::ChangeNotifier {
  public:
    // Its own ApiService over its own ApiClient (the HTTP client injected for the current
    // context, else a plain one), and the standard internet check.
    UserUsageProvider();
    UserUsageProvider(std::shared_ptr<const ApiService> api,
                      std::shared_ptr<const NetworkService> network);
    ~UserUsageProvider();
    UserUsageProvider(const UserUsageProvider&) = delete;
    UserUsageProvider& operator=(const UserUsageProvider&) = delete;

    bool isLoading() const { return isLoading_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    std::int64_t downloadBytes() const { return downloadBytes_; }
    std::int64_t uploadBytes() const { return uploadBytes_; }
    std::int64_t devicesCount() const { return devicesCount_; }

    // Never fails for a failed request (see errorMessage()); only a failure of the logging or
    // the error mapping themselves comes through.
    core::Task<void> loadUsage();

    // A byte count in units of 1024 with two decimals, up to "GB": "0 B", "1.50 KB", "1.00 GB".
    static std::string formatBytes(std::int64_t bytes);

  private:
    core::Task<void> _loadUsage();

    std::shared_ptr<const ApiService> api_;
    std::shared_ptr<const NetworkService> network_;

    bool isLoading_ = false;
    std::optional<std::string> errorMessage_;
    std::int64_t downloadBytes_ = 0;
    std::int64_t uploadBytes_ = 0;
    std::int64_t devicesCount_ = 0;

    // Last, so the load it runs ends before anything it uses goes away.
    core::SharedOperation<void> loading_;
};

}  // namespace vorn
