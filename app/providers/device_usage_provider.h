#pragma once

// The traffic of this device as the service counts it: the totals downloaded and uploaded
// through the VPN, and the totals when the current (or last) session began or ended, from which
// the screens work out the traffic of the session. The app does not count traffic itself; it
// asks the service's device usage endpoint, once on request and every 5 seconds while the main
// page keeps the refresh running. The session controller marks the beginning and end of each
// session.
//
// Loads never overlap: a load asked for while one runs joins it, so at most one request to the
// usage endpoint is in flight, a refresh tick that comes meanwhile adds none, and a session mark
// taken meanwhile takes the totals of that request's answer. A failed load keeps the old totals
// and leaves the user-facing message in errorMessage().
//
// Loads and session marks run in this object's own task scope and reach their end whoever
// awaited them: a caller that goes away meanwhile only stops waiting, and isLoading() always
// clears.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/change_notifier.h"
#include "app/core/shared_operation.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/core/timer.h"
#include "app/model/json.h"

namespace vorn {

class ApiService;
class DeviceIdentityService;
class NetworkService;

class DeviceUsageProvider : public core::ChangeNotifier {
  public:
    static constexpr std::chrono::seconds kRefreshPeriod{5};

    // Its own ApiService over its own ApiClient (the HTTP client injected for the current
    // context, else a plain one), the device identity and the standard internet check.
    DeviceUsageProvider();
    DeviceUsageProvider(std::shared_ptr<const ApiService> api,
                        std::shared_ptr<const DeviceIdentityService> identity,
                        std::shared_ptr<const NetworkService> network);
    ~DeviceUsageProvider();
    DeviceUsageProvider(const DeviceUsageProvider&) = delete;
    DeviceUsageProvider& operator=(const DeviceUsageProvider&) = delete;

    bool isLoading() const { return isLoading_; }
    // The message of the last failed load; nullopt once a load begins or succeeds.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    // The device's totals, never negative.
    std::int64_t downloadBytes() const { return downloadBytes_; }
    std::int64_t uploadBytes() const { return uploadBytes_; }
    // The totals when the current (or last) session began or ended.
    std::int64_t sessionStartDownloadBytes() const { return sessionStartDownloadBytes_; }
    std::int64_t sessionStartUploadBytes() const { return sessionStartUploadBytes_; }
    // Between beginSession() and endSession().
    bool isSessionActive() const { return isSessionActive_; }
    // While the periodic refresh runs.
    bool isAutoRefreshing() const { return autoRefreshTimer_ != nullptr; }

    // Refreshes the totals once. Never fails for a failed request (see errorMessage()); only a
    // failure of the logging or the error mapping themselves comes through.
    core::Task<void> loadUsage();
    // Session marks: each loads the totals first, then takes them as the session's start.
    core::Task<void> beginSession();
    core::Task<void> endSession();

    // A load now and one every kRefreshPeriod, none of them awaited; replaces a running refresh.
    void startAutoRefresh();
    void stopAutoRefresh();

    // A byte count as display text in units of 1024 with two decimals: "0 B", "1023 B",
    // "1.50 KB", "1.00 MB", ... up to "TB".
    static std::string formatBytes(std::int64_t bytes);

    // One byte value of the usage answer: absent or null gives 0, a number is truncated, any
    // other value is read as a decimal text, and a negative result gives 0. Throws
    // std::runtime_error("Invalid numeric value for <key>.") for a value that is not a number.
    static std::int64_t _readByteValue(const Json& answer, std::string_view key);

  private:
    core::Task<void> _loadUsage();
    core::Task<void> _beginSession();
    core::Task<void> _endSession();
    void _beginLoading();
    void _endLoading();

    std::shared_ptr<const ApiService> api_;
    std::shared_ptr<const DeviceIdentityService> identity_;
    std::shared_ptr<const NetworkService> network_;

    bool isLoading_ = false;
    std::optional<std::string> errorMessage_;
    std::int64_t downloadBytes_ = 0;
    std::int64_t uploadBytes_ = 0;
    std::int64_t sessionStartDownloadBytes_ = 0;
    std::int64_t sessionStartUploadBytes_ = 0;
    bool isSessionActive_ = false;

    std::unique_ptr<core::PeriodicTimer> autoRefreshTimer_;
    core::SharedOperation<void> loading_;
    // Last, so the loads and marks it runs end before anything they use goes away.
    core::TaskScope operations_;
};

}  // namespace vorn
