/*
 * Reads a paged answer in two steps: adminPageFromJson checks the envelope and copies the raw
 * items, then a parse function turns those items into records. A bad field inside an item
 * therefore shows up only in the second step.
 */
#include "app/model/admin_page.h"

#include "app/model/json_fields.h"

namespace vorn {

namespace {

// Record is named by the caller and Read is deduced from the function passed. When read throws,
// the records gathered so far are discarded, so no partial list comes back.
template <class Record, class Read>
std::vector<Record> readItems(const AdminPage& page, Read read) {
    std::vector<Record> records;
    records.reserve(page.data.size());
    for (const Json& item : page.data) {
        records.push_back(read(item));
    }
    return records;
}

}  // namespace

AdminPage adminPageFromJson(const Json& json) {
    const json_fields::FieldReader reader(json, "AdminPage");
    AdminPage page;
    page.currentPage = reader.integerOr("current_page", 1);
    page.lastPage = reader.integerOr("last_page", 1);
    if (const Json* data = reader.find("data")) {
        if (!data->is_array()) {
            reader.fail("data", "a list");
        }
        for (const Json& item : *data) {
            if (!item.is_object()) {
                reader.fail("data", "a list of objects");
            }
            page.data.push_back(item);
        }
    }
    return page;
}

std::vector<AdminUser> parseUsersPage(const AdminPage& page) {
    return readItems<AdminUser>(page, adminUserFromJson);
}

std::vector<AdminDevice> parseDevicesPage(const AdminPage& page) {
    return readItems<AdminDevice>(page, adminDeviceFromJson);
}

std::vector<AdminPlan> parsePlansPage(const AdminPage& page) {
    return readItems<AdminPlan>(page, adminPlanFromJson);
}

std::vector<AdminAuditLog> parseAuditLogsPage(const AdminPage& page) {
    return readItems<AdminAuditLog>(page, adminAuditLogFromJson);
}

}  // namespace vorn
