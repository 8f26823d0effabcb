#include "app/providers/user_usage_provider.h"

#include <array>
#include <utility>

#include "app/core/guarded_zone.h"
#include "app/core/text.h"
#include "app/model/json.h"
#include "app/providers/device_usage_provider.h"
#include "app/providers/failure_report.h"
#include "app/services/api_service.h"
#include "app/services/network_service.h"

namespace vorn {
namespace {

// The totals follow the same lenient reading as the device's figures: absent gives 0, a number
// is truncated, a decimal text is read, a negative value gives 0, anything else is a format error.
std::int64_t readNonNegativeInt(const Json& answer, std::string_view key) {
    return DeviceUsageProvider::_readByteValue(answer, key);
}

}  // namespace

UserUsageProvider::UserUsageProvider()
    : UserUsageProvider(std::make_shared<const ApiService>(), NetworkService::standard()) {}

UserUsageProvider::UserUsageProvider(std::shared_ptr<const ApiService> api,
                                     std::shared_ptr<const NetworkService> network)
    : api_(std::move(api)), network_(std::move(network)) {}

UserUsageProvider::~UserUsageProvider() = default;

core::Task<void> UserUsageProvider::loadUsage() {
    return loading_.run([this] { return _loadUsage(); });
}

core::Task<void> UserUsageProvider::_loadUsage() {
    isLoading_ = true;
    errorMessage_.reset();
    notifyListeners();
    std::exception_ptr failure;
    std::string stackTrace;
    try {
        const Json answer = co_await api_->fetchUserUsageTotal();
        // All three are read before any is stored, so a bad answer leaves the old figures whole.
        const std::int64_t download = readNonNegativeInt(answer, "download_bytes");
        const std::int64_t upload = readNonNegativeInt(answer, "upload_bytes");
        const std::int64_t devices = readNonNegativeInt(answer, "devices_count");
        downloadBytes_ = download;
        uploadBytes_ = upload;
        devicesCount_ = devices;
        errorMessage_.reset();
    } catch (...) {
        failure = std::current_exception();
        stackTrace = core::currentStackTrace();
    }
    if (failure) {
        try {
            errorMessage_ = co_await reportFailure("UserUsageProvider", "loadUsage", failure,
                                                   std::move(stackTrace), network_);
        } catch (...) {
            isLoading_ = false;
            notifyListeners();
            throw;
        }
    }
    isLoading_ = false;
    notifyListeners();
}

std::string UserUsageProvider::formatBytes(std::int64_t bytes) {
    static constexpr std::array<core::ByteUnit, 3> kUnits{{
        {1073741824.0, " GB"},
        {1048576.0, " MB"},
        {1024.0, " KB"},
    }};
    return core::formatByteCount(bytes, kUnits);
}

}  // namespace vorn
