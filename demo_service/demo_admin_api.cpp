// The administrator endpoints of the demo: paged lists, record changes checked with the app's
// own record readers, and an audit entry for every change.
#include <glib.h>

#include <algorithm>
#include <functional>

#include "app/model/admin_device.h"
#include "app/model/admin_plan.h"
#include "app/model/admin_vpn_server.h"
#include "demo_service/demo_api.h"
#include "demo_service/demo_records.h"

namespace vorn::demo {
namespace {

// Reads a path segment as a record id. The whole segment must be a decimal number from 1 up, so
// "12" gives 12 while "0", "-3", "12x" and a missing segment give nullopt, which the callers turn
// into a 404.
std::optional<std::int64_t> idSegment(const std::vector<std::string>& segments, std::size_t at) {
    gint64 id = 0;
    if (segments.size() <= at ||
        !g_ascii_string_to_signed(segments[at].c_str(), 10, 1, G_MAXINT64, &id, nullptr)) {
        return std::nullopt;
    }
    return id;
}

// Newest first by default, as the console asks for ("sortBy" = "id").
Json sortedById(Json items, const RecordedRequest& request) {
    // Only the exact text "asc" sorts upwards; any other value falls back to descending. Ids 1, 3,
    // 2 become 3, 2, 1 by default, and records with equal ids keep their stored order.
    const bool ascending = queryValue(request, "sortDir", "desc") == "asc";
    std::stable_sort(items.begin(), items.end(), [ascending](const Json& a, const Json& b) {
        return ascending ? integerOf(a, "id") < integerOf(b, "id")
                         : integerOf(a, "id") > integerOf(b, "id");
    });
    return items;
}

// Sorts before cutting the page, so that pages follow on from one another across the whole list.
// `sizeName` is the query parameter that carries the page size.
Json pageAnswer(Json items, const RecordedRequest& request, const char* sizeName) {
    return pageOf(sortedById(std::move(items), request), queryNumber(request, "page", 1),
                  queryNumber(request, sizeName, 10));
}

using RecordCheck = std::function<void(const Json&)>;

// The readers are run only for the exception they throw on a record the app could not read; their
// result is dropped. A new record type needs an entry here: `at` throws for an unknown name, and
// inside _adminRecords that would come back as a 422 for every create or update.
const RecordCheck& checkFor(const std::string& type) {
    static const std::map<std::string, RecordCheck> checks{
        {"VpnServer", [](const Json& item) { (void)adminVpnServerFromJson(item); }},
        {"Plan", [](const Json& item) { (void)adminPlanFromJson(item); }},
        {"Device", [](const Json& item) { (void)adminDeviceFromJson(item); }},
    };
    return checks.at(type);
}

}  // namespace

// The gate for every administrator call. The handlers below rely on it: _audit dereferences
// `call.user` without a check of its own. A missing account must be answered first, because the
// next test reads from it.
Answer DemoApi::_adminRoute(Call& call) {
    if (call.user == nullptr) {
        return messageAnswer(401, "Unauthenticated.");
    }
    // Compares with the JSON value true, so a missing flag, the number 1 or the text "true" does
    // not make an administrator.
    if (call.user->value("is_admin", Json(false)) != Json(true)) {
        return messageAnswer(403, "You are not allowed to perform this action.");
    }
    const std::string area = call.segments.size() > 2 ? call.segments[2] : "";
    if (area == "users") {
        return _adminUsers(call);
    }
    if (area == "devices") {
        return _adminDevices(call);
    }
    if (area == "servers") {
        // Only the bare list is answered here, unpaged. A longer path or another method falls
        // through to the shared record handler.
        if (call.raw.method == "GET" && call.segments.size() == 3) {
            return Answer::json(200, data_.servers);
        }
        return _adminRecords(call, data_.servers, nextServerId_, "VpnServer");
    }
    if (area == "plans") {
        if (call.raw.method == "GET" && call.segments.size() == 3) {
            return Answer::json(200, pageAnswer(data_.plans, call.raw, "pageSize"));
        }
        return _adminRecords(call, data_.plans, nextPlanId_, "Plan");
    }
    if (area == "audit-logs" && call.raw.method == "GET") {
        return _adminAuditLogs(call);
    }
    return messageAnswer(404, "Not found.");
}

Answer DemoApi::_adminUsers(Call& call) {
    const std::string& method = call.raw.method;
    if (method == "GET" && call.segments.size() == 3) {
        const std::string search = queryValue(call.raw, "search");
        Json matching = Json::array();
        for (const Json& user : data_.users) {
            if (search.empty() || containsText(textOf(user, "name"), search) ||
                containsText(textOf(user, "email"), search) ||
                containsText(textOf(user, "code"), search)) {
                matching.push_back(_adminUser(user));
            }
        }
        return Answer::json(200, pageAnswer(std::move(matching), call.raw, "pageSize"));
    }
    if (method == "POST" && call.segments.size() == 3) {
        const std::string code = textOf(call.body, "code");
        if (code.empty()) {
            return messageAnswer(422, "The code field is required.");
        }
        // The new account is assembled field by field, so other keys in the body are ignored.
        // Without "active" the user starts active, and without "is_admin" an ordinary one; a value
        // that is not a JSON boolean counts as false for both.
        Json user = {{"id", nextUserId_++},
                     {"uuid", randomUuid()},
                     {"code", code},
                     {"name", textOf(call.body, "name")},
                     {"email", textOf(call.body, "email")},
                     {"active", call.body.value("active", Json(true)) == Json(true)},
                     {"is_admin", call.body.value("is_admin", Json(false)) == Json(true)},
                     {"traffic_used", 0},
                     {"traffic_limit", nullptr},
                     {"subscription", call.body.value("subscription", Json())},
                     {"plan_id", call.body.value("plan_id", Json())},
                     {"password", ""}};
        data_.users.push_back(user);
        _audit(call, "created", "User", integerOf(user, "id"), nullptr, _adminUser(user));
        return Answer::json(201, _adminUser(user));
    }
    const std::optional<std::int64_t> id = idSegment(call.segments, 3);
    Json* user = id ? _userById(*id) : nullptr;
    const std::string action = call.segments.size() == 5 ? call.segments[4] : "";
    if (user == nullptr || method != "POST") {
        return messageAnswer(404, "This user does not exist.");
    }
    // Copied before any change, since `user` points into the stored list and the audit entry needs
    // the old state.
    const Json before = _adminUser(*user);
    if (action == "toggle-active") {
        (*user)["active"] = user->value("active", Json(false)) != Json(true);
        _audit(call, "updated", "User", *id, before, _adminUser(*user));
        return Answer::json(200, _adminUser(*user));
    }
    if (action == "assign-plan") {
        const Json* plan = findById(data_.plans, integerOf(call.body, "plan_id"));
        if (plan == nullptr) {
            return messageAnswer(422, "This plan does not exist.");
        }
        // The plan was looked up first, so an unknown one leaves the user untouched. The status
        // from the request is written after this call and therefore has the last word on
        // "subscription".
        _activatePlan(*user, *plan, "admin", textOf(call.body, "notes"));
        (*user)["subscription"] = call.body.value("status", Json("active"));
        _audit(call, "updated", "User", *id, before, _adminUser(*user));
        return Answer::json(200, Json{{"message", "Plan assigned."}, {"user", _adminUser(*user)}});
    }
    return messageAnswer(404, "Not found.");
}

Answer DemoApi::_adminDevices(Call& call) {
    const std::string action = call.segments.size() == 5 ? call.segments[4] : "";
    if (call.raw.method == "GET" && call.segments.size() == 3) {
        const std::string search = queryValue(call.raw, "search");
        Json matching = Json::array();
        for (const Json& device : data_.devices) {
            // Searches the device as it will be shown, so the owner's name is matched against the
            // account and not against a "user" value stored with the device.
            const Json shown = _deviceWithOwner(device);
            if (search.empty() || containsText(textOf(shown, "device_uid"), search) ||
                containsText(textOf(shown.value("user", Json::object()), "name"), search)) {
                matching.push_back(shown);
            }
        }
        return Answer::json(200, pageAnswer(std::move(matching), call.raw, "pageSize"));
    }
    // Only a POST with an action segment is handled below. Creating (POST without an id), PUT and
    // DELETE go to the shared handler, which also answers the paths that fit nothing.
    if (call.raw.method != "POST" || action.empty()) {
        return _adminRecords(call, data_.devices, nextDeviceId_, "Device");
    }
    const std::optional<std::int64_t> id = idSegment(call.segments, 3);
    Json* device = id ? findById(data_.devices, *id) : nullptr;
    if (device == nullptr) {
        return messageAnswer(404, "This device does not exist.");
    }
    const Json before = *device;
    if (action == "reset-traffic") {
        (*device)["download_bytes"] = 0;
        (*device)["upload_bytes"] = 0;
    } else if (action == "attach-user") {
        if (_userById(integerOf(call.body, "user_id")) == nullptr) {
            return messageAnswer(422, "This user does not exist.");
        }
        (*device)["user_id"] = integerOf(call.body, "user_id");
    } else if (action == "detach-user") {
        (*device)["user_id"] = nullptr;
    } else {
        return messageAnswer(404, "Not found.");
    }
    _audit(call, "updated", "Device", *id, before, *device);
    return Answer::json(200, _deviceWithOwner(*device));
}

// Creates, updates and deletes for servers, plans and devices alike. `items` and `nextId` are the
// caller's own list and counter and are changed in place. An unknown id is a 404 whatever the
// method; a known one with a method other than PUT or DELETE is a 405.
Answer DemoApi::_adminRecords(Call& call, Json& items, std::int64_t& nextId, const char* type) {
    const std::string& method = call.raw.method;
    const std::optional<std::int64_t> id = idSegment(call.segments, 3);
    Json* existing = id ? findById(items, *id) : nullptr;
    const bool create = method == "POST" && call.segments.size() == 3;
    if (!create && (existing == nullptr || call.segments.size() != 4)) {
        return messageAnswer(404, "This record does not exist.");
    }
    if (method == "DELETE") {
        const Json before = *existing;
        // `existing` points into the array's contiguous storage, so its distance from the first
        // element is its index: the third record gives 2. The copy above must come first, as
        // erasing invalidates the pointer.
        items.erase(items.begin() + (existing - &items[0]));
        _audit(call, "deleted", type, *id, before, nullptr);
        return Answer::empty(204);
    }
    if (!create && method != "PUT") {
        return messageAnswer(405, "Method not allowed.");
    }
    // All edits go to a copy, so a record that fails the check leaves the list as it was. An
    // update keeps the keys the body does not name, and "id" is skipped so that a client cannot
    // renumber a record.
    Json record = create ? Json{{"id", nextId}} : *existing;
    for (const auto& [key, value] : call.body.items()) {
        if (key != "id") {
            record[key] = value;
        }
    }
    try {
        checkFor(type)(record);
    } catch (const std::exception& error) {
        return messageAnswer(422, error.what());
    }
    if (create) {
        // Advanced only after the check has passed, so a rejected create uses up no id.
        ++nextId;
        items.push_back(record);
        _audit(call, "created", type, integerOf(record, "id"), nullptr, record);
        return Answer::json(201, type == std::string("Device") ? _deviceWithOwner(record) : record);
    }
    const Json before = std::exchange(*existing, record);
    _audit(call, "updated", type, *id, before, record);
    return Answer::json(200, type == std::string("Device") ? _deviceWithOwner(record) : record);
}

Answer DemoApi::_adminAuditLogs(const Call& call) const {
    if (call.segments.size() != 4 || call.segments[3] != "paginate-last") {
        return messageAnswer(404, "Not found.");
    }
    // _audit appends, so walking the list backwards puts the latest change on the first page.
    Json newestFirst = Json::array();
    for (auto entry = data_.auditLogs.rbegin(); entry != data_.auditLogs.rend(); ++entry) {
        newestFirst.push_back(*entry);
    }
    return Answer::json(200, pageOf(newestFirst, queryNumber(call.raw, "page", 1),
                                    queryNumber(call.raw, "per_page", 20)));
}

// "user_id" is the administrator who made the change, while "auditable_id" is the record changed.
// Callers pass nullptr, stored as JSON null, for the old values of a creation and the new values
// of a deletion.
void DemoApi::_audit(const Call& call, const char* action, const char* type, std::int64_t id,
                     const Json& oldValues, const Json& newValues) {
    data_.auditLogs.push_back(Json{{"id", nextAuditId_++},
                                   {"action", action},
                                   {"auditable_type", type},
                                   {"auditable_id", id},
                                   {"user_id", call.user->value("id", Json())},
                                   {"ip_address", "127.0.0.1"},
                                   {"created_at", utcTimeText()},
                                   {"old_values", oldValues},
                                   {"new_values", newValues}});
}

// The account as administrators see it. Fields are listed one by one, which keeps the stored
// password out of answers and audit entries. Device count and byte totals are summed afresh on
// each call: two devices with 100 and 50 downloaded bytes give 2 and 150.
Json DemoApi::_adminUser(const Json& user) const {
    std::int64_t devices = 0;
    std::int64_t download = 0;
    std::int64_t upload = 0;
    for (const Json& device : data_.devices) {
        if (integerOf(device, "user_id") == integerOf(user, "id")) {
            ++devices;
            download += integerOf(device, "download_bytes");
            upload += integerOf(device, "upload_bytes");
        }
    }
    return Json{{"id", user.value("id", Json())},
                {"uuid", user.value("uuid", Json(""))},
                {"code", user.value("code", Json())},
                {"name", user.value("name", Json(""))},
                {"email", user.value("email", Json(""))},
                {"active", user.value("active", Json(false))},
                {"plan_id", user.value("plan_id", Json())},
                {"subscription", user.value("subscription", Json())},
                {"traffic_used", integerOf(user, "traffic_used")},
                {"traffic_limit", integerOf(user, "traffic_limit")},
                {"devices_count", devices},
                {"download_bytes", download},
                {"upload_bytes", upload},
                {"is_admin", user.value("is_admin", Json(false))}};
}

// The owner's name and e-mail always come from the account, whatever the seed or a client said.
Json DemoApi::_deviceWithOwner(Json device) const {
    // `device` is a copy, so the owner is added to the answer and not to the stored record. A
    // device without a known owner gets a null "user", which also replaces whatever was stored
    // there.
    const Json* owner = _userById(integerOf(device, "user_id"));
    device["user"] = owner != nullptr ? Json{{"name", owner->value("name", Json(""))},
                                             {"email", owner->value("email", Json(""))}}
                                      : Json();
    return device;
}

}  // namespace vorn::demo
