#include "app/ui/admin/admin_bytes.h"

#include <cstdio>

#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

constexpr std::int64_t kKilobyte = 1024;
constexpr std::int64_t kMegabyte = kKilobyte * 1024;
constexpr std::int64_t kGigabyte = kMegabyte * 1024;

std::string withTwoDecimals(double amount, const std::string& unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", amount);
    return std::string(text) + " " + unit;
}

}  // namespace

std::string fmtBytes(std::int64_t bytes) {
    const auto& texts = kit::texts();
    const auto amount = static_cast<double>(bytes);
    if (bytes >= kGigabyte) {
        return withTwoDecimals(amount / kGigabyte, texts.unitGb());
    }
    if (bytes >= kMegabyte) {
        return withTwoDecimals(amount / kMegabyte, texts.unitMb());
    }
    if (bytes >= kKilobyte) {
        return withTwoDecimals(amount / kKilobyte, texts.unitKb());
    }
    return std::to_string(bytes) + " B";
}

}  // namespace vorn::ui
