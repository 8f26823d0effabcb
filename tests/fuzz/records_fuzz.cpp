// Fuzzes the record readers with arbitrary bytes taken as JSON. A reader may only return a record
// or throw RecordFormatError; anything else (another exception, a sanitizer report) is a fault.
// Whatever a reader accepts must come back unchanged through its own toJson and reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/model/admin_page.h"
#include "app/model/admin_vpn_server.h"
#include "app/model/auth_response.h"
#include "app/model/json.h"
#include "app/model/plan.h"
#include "app/model/record_format_error.h"
#include "app/model/user.h"
#include "app/model/user_subscription.h"
#include "app/model/vpn_server.h"

namespace vorn {
namespace {

[[noreturn]] void fault(std::string_view what, const Json& written) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(what.size()), what.data(),
                 written.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
    std::abort();
}

// Reads `input`; when that succeeds, writes the record, reads the output again and checks that
// writing gives the same text. `restore` puts back keys that toJson leaves out.
template <class Read, class Restore>
void roundTrip(std::string_view record, Read read, const Json& input, Restore restore) {
    Json written;
    try {
        const auto first = read(input);
        written = toJson(first);
        restore(written, first);
    } catch (const RecordFormatError&) {
        return;
    }
    try {
        if (toJson(read(written)).dump() != toJson(read(input)).dump()) {
            fault(record, written);
        }
    } catch (const RecordFormatError&) {
        fault(record, written);
    }
}

template <class Read>
void roundTrip(std::string_view record, Read read, const Json& input) {
    roundTrip(record, read, input, [](Json&, const auto&) {});
}

template <class Read, class Input>
void readOnly(Read read, const Input& input) {
    try {
        static_cast<void>(read(input));
    } catch (const RecordFormatError&) {
    }
}

void readEveryRecord(const Json& input) {
    const auto restoreId = [](Json& written, const auto& record) { written["id"] = record.id; };
    roundTrip("User", userFromJson, input);
    roundTrip("Plan", planFromJson, input);
    roundTrip("UserSubscription", userSubscriptionFromJson, input);
    roundTrip("VpnServer", vpnServerFromJson, input);
    roundTrip("AdminUser", adminUserFromJson, input);
    roundTrip("AdminVpnServer", adminVpnServerFromJson, input);
    roundTrip("AdminPlan", adminPlanFromJson, input, restoreId);
    roundTrip("AdminDevice", adminDeviceFromJson, input, restoreId);
    readOnly(authResponseFromJson, input);
    readOnly(adminAuditLogFromJson, input);
    readOnly(
        [](const Json& json) {
            const AdminPage page = adminPageFromJson(json);
            readOnly(parseUsersPage, page);
            readOnly(parseDevicesPage, page);
            readOnly(parsePlansPage, page);
            readOnly(parseAuditLogsPage, page);
            return page;
        },
        input);
}

}  // namespace
}  // namespace vorn

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vorn::Json;
    // Through the app's own reader, as every answer of the service goes.
    Json input;
    try {
        input = vorn::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const vorn::JsonSyntaxError&) {
        return -1;
    }
    vorn::readEveryRecord(input);
    // Lists reach the element readers too, as the server list and the history do.
    if (input.is_array()) {
        for (const Json& element : input) {
            vorn::readEveryRecord(element);
        }
    }
    return 0;
}
