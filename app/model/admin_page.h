#pragma once

// The answer of every paged admin list, and its items read as records.
#include <cstdint>
#include <vector>

#include "app/model/admin_audit_log.h"
#include "app/model/admin_device.h"
#include "app/model/admin_plan.h"
#include "app/model/admin_user.h"
#include "app/model/json.h"

namespace vorn {

struct AdminPage {
    // The items of the page in the service's order; each is a JSON object.
    std::vector<Json> data;
    // Pages count from 1.
    std::int64_t currentPage = 1;
    std::int64_t lastPage = 1;

    bool operator==(const AdminPage&) const = default;
};

// Missing "data" gives no items and missing page numbers give page 1 of 1. A page number that is
// not an integer, a "data" that is not a list or an item that is not an object throws
// RecordFormatError for the whole page.
AdminPage adminPageFromJson(const Json& json);

// Each item read with its record's reader, in order; the first bad item fails the whole page.
std::vector<AdminUser> parseUsersPage(const AdminPage& page);
std::vector<AdminDevice> parseDevicesPage(const AdminPage& page);
std::vector<AdminPlan> parsePlansPage(const AdminPage& page);
std::vector<AdminAuditLog> parseAuditLogsPage(const AdminPage& page);

}  // namespace vorn
