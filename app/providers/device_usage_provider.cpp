/*
 * Keeps the device's traffic totals as the service reports them, and a second pair of totals that
 * marks where the last session began or ended. Every load goes through loading_, so one asked for
 * while another runs joins it, whether it came from a screen, the timer or a session's begin or
 * end. operations_ carries the session steps and the timer's loads. Listeners are told when a load
 * begins and ends and when the marks have moved.
 */
#include "app/providers/device_usage_provider.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "app/core/guarded_zone.h"
#include "app/core/text.h"
#include "app/model/json_fields.h"
#include "app/providers/failure_report.h"
#include "app/services/api_service.h"
#include "app/services/device_identity_service.h"
#include "app/services/network_service.h"
#include "app/services/service_json.h"

namespace vorn {
DeviceUsageProvider::DeviceUsageProvider()
    : DeviceUsageProvider(std::make_shared<const ApiService>(),
                          std::make_shared<const DeviceIdentityService>(),
                          NetworkService::standard()) {}

DeviceUsageProvider::DeviceUsageProvider(std::shared_ptr<const ApiService> api,
                                         std::shared_ptr<const DeviceIdentityService> identity,
                                         std::shared_ptr<const NetworkService> network)
    : api_(std::move(api)), identity_(std::move(identity)), network_(std::move(network)) {}

DeviceUsageProvider::~DeviceUsageProvider() = default;

void DeviceUsageProvider::_beginLoading() {
    isLoading_ = true;
    // The old message goes at once, so a load in progress never stands beside the error of the one
    // before.
    errorMessage_.reset();
    notifyListeners();
}

void DeviceUsageProvider::_endLoading() {
    isLoading_ = false;
    notifyListeners();
}

core::Task<void> DeviceUsageProvider::loadUsage() {
    return loading_.run([this] { return _loadUsage(); });
}

core::Task<void> DeviceUsageProvider::beginSession() {
    return operations_.runToEnd(_beginSession());
}

core::Task<void> DeviceUsageProvider::endSession() {
    return operations_.runToEnd(_endSession());
}

core::Task<void> DeviceUsageProvider::_loadUsage() {
    _beginLoading();
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        const DeviceIdentityResult identity = co_await identity_->getOrCreateDeviceUid();
        const Json answer = co_await api_->fetchDeviceUsage(identity.deviceUid);
        // Both are read before either is stored, so a bad answer leaves the old totals whole.
        const std::int64_t download = _readByteValue(answer, "download_bytes");
        const std::int64_t upload = _readByteValue(answer, "upload_bytes");
        downloadBytes_ = download;
        uploadBytes_ = upload;
        errorMessage_.reset();
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (failure) {
        try {
            errorMessage_ = co_await reportFailure("DeviceUsageProvider", "loadUsage", failure,
                                                   std::move(stackTrace), network_);
        } catch (...) {
            // When the reporting itself fails, the flag must still be lowered before the exception
            // goes on, or isLoading_ would stay true.
            _endLoading();
            throw;
        }
    }
    _endLoading();
}

core::Task<void> DeviceUsageProvider::_beginSession() {
    // A failed load is normally reported in errorMessage_ and not thrown, and leaves the totals as
    // they were; the session then starts from the last known ones.
    co_await loadUsage();
    sessionStartDownloadBytes_ = downloadBytes_;
    sessionStartUploadBytes_ = uploadBytes_;
    isSessionActive_ = true;
    notifyListeners();
}

core::Task<void> DeviceUsageProvider::_endSession() {
    co_await loadUsage();
    isSessionActive_ = false;
    // The marks move up to the final totals, so nothing is left between them. With a start at 5000
    // bytes and an end at 8000, the difference is 3000 until here and 0 afterwards.
    sessionStartDownloadBytes_ = downloadBytes_;
    sessionStartUploadBytes_ = uploadBytes_;
    notifyListeners();
}

void DeviceUsageProvider::startAutoRefresh() {
    // A second call replaces the running timer and does not add another. The load below gives
    // figures without waiting for the first tick.
    autoRefreshTimer_.reset();
    operations_.spawn(loadUsage());
    autoRefreshTimer_ = std::make_unique<core::PeriodicTimer>(
        kRefreshPeriod, [this] { operations_.spawn(loadUsage()); });
}

void DeviceUsageProvider::stopAutoRefresh() {
    // Only the timer ends: a load already under way belongs to operations_ and still stores its
    // answer.
    autoRefreshTimer_.reset();
    notifyListeners();
}

std::string DeviceUsageProvider::formatBytes(std::int64_t bytes) {
    // From the largest unit to the smallest, each 1024 times the next: 1048576 is 1024 times 1024.
    static constexpr std::array<core::ByteUnit, 4> kUnits{{
        {1099511627776.0, " TB"},
        {1073741824.0, " GB"},
        {1048576.0, " MB"},
        {1024.0, " KB"},
    }};
    return core::formatByteCount(bytes, kUnits);
}

// Takes an integer, a real number or a decimal text. A missing or null field counts as 0, and so
// does a negative number: -5 gives 0. Any other value throws, which _loadUsage() catches before it
// has stored either total.
std::int64_t DeviceUsageProvider::_readByteValue(const Json& answer, std::string_view key) {
    const std::string name(key);
    if (!answer.is_object() || !answer.contains(name) || answer.at(name).is_null()) {
        return 0;
    }
    const Json& value = answer.at(name);
    std::int64_t bytes = 0;
    if (json_fields::isInteger(value)) {
        bytes = json_fields::integerValue(value);
    } else if (const auto real = json_fields::realValue(value)) {
        bytes = json_fields::truncateToInteger(*real);
    } else if (const auto parsed =
                   json_fields::parseDecimal(core::trimmedText(json_fields::textForm(value)))) {
        bytes = *parsed;
    } else {
        throw std::runtime_error("Invalid numeric value for " + name + ".");
    }
    return std::max<std::int64_t>(bytes, 0);
}

}  // namespace vorn
