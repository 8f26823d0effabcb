/*
 * Answers the account, session, device and usage endpoints of a VPN service from JSON arrays held
 * in memory. respond() turns a request into a Call (path segments, parsed body, account behind the
 * bearer token), _route() picks the endpoint group by method and path, and the handlers read or
 * change data_ and return an Answer. Sign-in, sign-up and refresh all end in _authAnswer(), which
 * fills the token maps that respond() and _refresh() read later. The maps hold account ids, while
 * a Call holds a pointer into data_.users that is good for that one request, as long as the array
 * is not resized under it.
 */
#include "demo_service/demo_api.h"

#include <glib.h>

#include <utility>

#include "app/core/text.h"
#include "demo_service/demo_records.h"

namespace vorn::demo {
namespace {

// Goes out as expiresInMinutes in every answer of _authAnswer(); the token maps themselves store
// an account id and no time.
constexpr std::int64_t kTokenMinutes = 60;

// Empty parts are dropped, so doubled, leading and trailing slashes make no difference:
// "/api//admin/users/" gives "api", "admin", "users". "/" and "" both give an empty list, so
// callers check the size before indexing.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> segments;
    std::string current;
    for (char c : path) {
        if (c != '/') {
            current += c;
        } else if (!current.empty()) {
            // The exchange hands over the finished segment and leaves current empty for the next
            // one in a single step.
            segments.push_back(std::exchange(current, {}));
        }
    }
    if (!current.empty()) {
        segments.push_back(current);
    }
    return segments;
}

// Gives the text after the prefix, so "Bearer abc" yields "abc". The match is exact and only at
// position 0: "bearer abc" or a header of another scheme counts as no token.
std::optional<std::string> bearerToken(const RecordedRequest& request) {
    const std::optional<std::string> header = request.header("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    if (!header || header->rfind(prefix, 0) != 0) {
        return std::nullopt;
    }
    return header->substr(prefix.size());
}

// The account as the service shows it: everything but the password.
Json publicUser(const Json& user) {
    // Works on a copy, because the stored record must keep its password for later logins.
    Json shown = user;
    shown.erase("password");
    return shown;
}

// Both conditions must hold. An absent key and a stored null both read as null here, so a fresh
// sign-up, which has null in both fields, has no active plan.
bool hasActivePlan(const Json& user) {
    return user.value("subscription", Json()) == "active" &&
           !user.value("plan_id", Json()).is_null();
}

}  // namespace

DemoApi::DemoApi(Seed seed, std::string baseUrl)
    : data_(std::move(seed)), baseUrl_(std::move(baseUrl)) {
    // The counters are read from data_, since the seed parameter has already been moved from. Each
    // starts past the largest id of its array: seeded users 1 and 2 make the next sign-up number
    // 3.
    nextUserId_ = nextIdAfter(data_.users);
    nextServerId_ = nextIdAfter(data_.servers);
    nextPlanId_ = nextIdAfter(data_.plans);
    nextDeviceId_ = nextIdAfter(data_.devices);
    nextAuditId_ = nextIdAfter(data_.auditLogs);
    nextHistoryId_ = nextIdAfter(data_.subscriptionHistory);
}

// Body errors are answered before the token is looked at, so a malformed body gets 400 whether or
// not the caller is signed in.
Answer DemoApi::respond(const RecordedRequest& request) {
    Call call{request, splitPath(request.path), Json::object(), nullptr};
    // A body of nothing but whitespace counts as absent and leaves call.body as the empty object
    // set above, which lets handlers look up keys without checking for a body first.
    if (!core::trimmedText(request.body).empty()) {
        try {
            call.body = parseJson(request.body);
        } catch (const JsonSyntaxError&) {
            return messageAnswer(400, "The request body is not JSON.");
        }
    }
    // Every endpoint reads its body as an object; a list or a bare value is refused here once.
    if (!call.body.is_object()) {
        return messageAnswer(400, "The request body is not a JSON object.");
    }
    // A missing or unknown token is not refused here: call.user just stays null, so that login and
    // the public lists still work. Handlers that need an account rely on the check in
    // _userRoute().
    if (const std::optional<std::string> token = bearerToken(request)) {
        const auto found = accessTokens_.find(*token);
        if (found != accessTokens_.end()) {
            call.user = _userById(found->second);
        }
    }
    return _route(call);
}

// Order matters: checkout pages and the sign-in endpoints are matched first because they must work
// without a token, and the admin prefix is taken out before _userRoute(), which answers 404 for
// whatever it does not know. Sign-in paths are compared as whole strings, the checkout and admin
// prefixes by segment.
Answer DemoApi::_route(Call& call) {
    const std::string& method = call.raw.method;
    const std::string& path = call.raw.path;
    if (!call.segments.empty() && call.segments[0] == "checkout") {
        return _checkoutRoute(call);
    }
    if (method == "GET" && (path == "/payment-success" || path == "/payment-cancel")) {
        return _checkoutRoute(call);
    }
    if (method == "POST" && path == "/api/login") {
        return _login(call);
    }
    if (method == "POST" && path == "/api/login_by_code") {
        return _loginByCode(call);
    }
    if (method == "POST" && path == "/api/signup") {
        return _signup(call);
    }
    if (method == "POST" && path == "/api/refresh") {
        return _refresh(call);
    }
    if (method == "POST" && path == "/api/password/email") {
        return messageAnswer(200, "If that address has an account, a reset link is on its way.");
    }
    if (call.segments.size() >= 2 && call.segments[0] == "api" && call.segments[1] == "admin") {
        return _adminRoute(call);
    }
    return _userRoute(call);
}

// The e-mail is compared without regard to ASCII case, the password as an exact JSON value. An
// unknown address and a wrong password get the same 401, so the answer does not tell them apart.
Answer DemoApi::_login(const Call& call) {
    const std::string email = textOf(call.body, "email");
    for (const Json& user : data_.users) {
        // Accounts made by an administrator have a code and no password: e-mail cannot open them.
        const Json password = user.value("password", Json(""));
        if (!email.empty() && password != Json("") &&
            core::asciiLowerCase(textOf(user, "email")) == core::asciiLowerCase(email) &&
            password == call.body.value("password", Json())) {
            return _authAnswer(user);
        }
    }
    return messageAnswer(401, "The email or password is incorrect.");
}

Answer DemoApi::_loginByCode(const Call& call) {
    const std::string code = textOf(call.body, "code");
    for (const Json& user : data_.users) {
        // Accounts made by _signup() have a null code, which textOf() reads as "". Without the
        // empty check, a request with no code would match the first of them.
        if (!code.empty() && textOf(user, "code") == code) {
            return _authAnswer(user);
        }
    }
    return messageAnswer(401, "The access code is incorrect or expired.");
}

// Collects the errors of all fields before answering, so a form can show them together. Nothing is
// stored and no id is used up until every check has passed.
Answer DemoApi::_signup(const Call& call) {
    const std::string name = textOf(call.body, "name");
    const std::string email = textOf(call.body, "email");
    const Json password = call.body.value("password", Json());
    Json errors = Json::object();
    if (name.empty()) {
        errors["name"] = Json::array({"The name field is required."});
    }
    if (email.find('@') == std::string::npos) {
        errors["email"] = Json::array({"The email must be a valid email address."});
    }
    // The type is tested first because get<std::string>() throws on a number or null; a missing
    // password arrives here as null.
    if (!password.is_string() || password.get<std::string>().size() < 8) {
        errors["password"] = Json::array({"The password must be at least 8 characters."});
    }
    // Compares the way _login() does, ignoring ASCII case, so two accounts cannot differ only in
    // the case of their address. The message replaces an earlier one for the e-mail.
    for (const Json& user : data_.users) {
        if (core::asciiLowerCase(textOf(user, "email")) == core::asciiLowerCase(email)) {
            errors["email"] = Json::array({"The email has already been taken."});
        }
    }
    if (!errors.empty()) {
        // The top-level message repeats the first text of the first entry in errors; begin() may
        // be read only because errors is not empty here.
        return Answer::json(422, Json{{"message", errors.begin().value()[0]}, {"errors", errors}});
    }
    Json user = {{"id", nextUserId_++},
                 {"uuid", randomUuid()},
                 {"code", nullptr},
                 {"name", name},
                 {"email", email},
                 {"active", true},
                 {"is_admin", false},
                 {"traffic_used", 0},
                 {"traffic_limit", nullptr},
                 {"subscription", nullptr},
                 {"plan_id", nullptr},
                 {"stripe_customer_id", nullptr},
                 {"stripe_subscription_id", nullptr},
                 {"subscription_started_at", nullptr},
                 {"subscription_ends_at", nullptr},
                 {"subscription_renewed_at", nullptr},
                 {"subscription_canceled_at", nullptr},
                 {"password", password}};
    // Growing the array can move its elements, so pointers into data_.users taken earlier,
    // call.user among them, must not be used after this. The answer is built from the local record
    // instead.
    data_.users.push_back(user);
    return _authAnswer(user, 201);
}

// A refresh token works once: it is erased and the answer carries a new pair. Access tokens issued
// before stay in their map.
Answer DemoApi::_refresh(const Call& call) {
    const auto found = refreshTokens_.find(textOf(call.body, "refresh_token"));
    // The end() test must come first, since found cannot be dereferenced otherwise. The second
    // test covers a token whose account is no longer in the array.
    if (found == refreshTokens_.end() || _userById(found->second) == nullptr) {
        return messageAnswer(401, "The refresh token is invalid.");
    }
    // The id is copied out before the erase, which invalidates found.
    const std::int64_t userId = found->second;
    refreshTokens_.erase(found);
    return _authAnswer(*_userById(userId));
}

// Adds a new pair on each call and leaves earlier ones in place, so one account can be signed in
// from several clients at once.
Answer DemoApi::_authAnswer(const Json& user, unsigned status) {
    const std::int64_t id = integerOf(user, "id");
    std::string access = randomUuid();
    std::string refresh = randomUuid();
    accessTokens_[access] = id;
    refreshTokens_[refresh] = id;
    return Answer::json(status, Json{{"accessToken", access},
                                     {"refreshToken", refresh},
                                     {"expiresInMinutes", kTokenMinutes},
                                     {"user", publicUser(user)}});
}

Answer DemoApi::_userRoute(Call& call) {
    const std::string& method = call.raw.method;
    const std::string& path = call.raw.path;
    if (call.segments.empty() || call.segments[0] != "api") {
        return messageAnswer(404, "Not found.");
    }
    // What is on offer is public: the main page picks the fastest server before anyone signs in.
    if (method == "GET" && path == "/api/vpn/servers") {
        return Answer::json(200, data_.servers);
    }
    if (method == "GET" && path == "/api/plans") {
        return Answer::json(200, data_.plans);
    }
    // Everything below may dereference call.user, and _accessStatus() and _registerDevice() do so
    // without a check of their own, so endpoints that need an account belong after this line.
    if (call.user == nullptr) {
        return messageAnswer(401, "Unauthenticated.");
    }
    const Json& user = *call.user;
    if (method == "GET" && path == "/api/me") {
        return Answer::json(200, publicUser(user));
    }
    if (method == "GET" && path == "/api/user/stats") {
        // integerOf() turns a null into 0, so an account fresh from _signup(), whose traffic_limit
        // is null, is reported with a limit of 0.
        return Answer::json(200, Json{{"traffic_used", integerOf(user, "traffic_used")},
                                      {"traffic_limit", integerOf(user, "traffic_limit")}});
    }
    if (method == "GET" && path == "/api/user/usage-total") {
        return _usageTotal(user);
    }
    if (method == "GET" && path == "/api/account/subscription-history") {
        Json entries = Json::array();
        for (const Json& entry : data_.subscriptionHistory) {
            if (integerOf(entry, "user_id") == integerOf(user, "id")) {
                entries.push_back(entry);
            }
        }
        return Answer::json(200, entries);
    }
    if (method == "POST" && path == "/api/device/access-status") {
        return _accessStatus(call);
    }
    if (method == "POST" && path == "/api/device/register") {
        return _registerDevice(call);
    }
    if (method == "POST" && path == "/api/device/usage") {
        return _deviceUsage(call);
    }
    if (method == "POST" && path == "/api/stripe/checkout") {
        return _createCheckout(call);
    }
    return messageAnswer(404, "Not found.");
}

// Sums over the devices the account owns: two devices with 100 and 50 bytes down and 20 and 5 up
// give 150, 25 and a count of 2. A device without traffic still counts.
Answer DemoApi::_usageTotal(const Json& user) const {
    std::int64_t download = 0;
    std::int64_t upload = 0;
    std::int64_t count = 0;
    for (const Json& device : data_.devices) {
        if (integerOf(device, "user_id") == integerOf(user, "id")) {
            download += integerOf(device, "download_bytes");
            upload += integerOf(device, "upload_bytes");
            ++count;
        }
    }
    return Answer::json(
        200,
        Json{{"download_bytes", download}, {"upload_bytes", upload}, {"devices_count", count}});
}

// Whether the account may connect is a normal result, so refusals come as 200 with can_start false
// and a reason; only an unknown server is an error status.
Answer DemoApi::_accessStatus(const Call& call) const {
    const Json* server = findById(data_.servers, integerOf(call.body, "server_id"));
    if (server == nullptr) {
        return messageAnswer(404, "This server does not exist.");
    }
    const auto refuse = [](const char* reason, const char* message) {
        return Answer::json(200,
                            Json{{"can_start", false}, {"reason", reason}, {"message", message}});
    };
    // Anything but a stored true refuses, including a missing key. This comes before the plan
    // check, so a disabled account hears about that first, even on a paid server.
    if (call.user->value("active", Json(false)) != Json(true)) {
        return refuse("account_inactive", "Your account is disabled.");
    }
    if (textOf(*server, "server_Payment_type") == "paid" && !hasActivePlan(*call.user)) {
        return refuse("subscription_required", "This server needs a paid plan.");
    }
    return Answer::json(200, Json{{"can_start", true}, {"reason", ""}, {"message", ""}});
}

// Can be repeated for the same device_uid: the first call creates the record and answers 201,
// later ones answer 200 with the same id and xray_client_uuid and only renew last_seen_at.
Answer DemoApi::_registerDevice(const Call& call) {
    const std::string uid = textOf(call.body, "device_uid");
    if (uid.empty()) {
        return messageAnswer(422, "The device_uid field is required.");
    }
    Json* device = nullptr;
    for (Json& candidate : data_.devices) {
        if (textOf(candidate, "device_uid") == uid) {
            device = &candidate;
        }
    }
    const bool created = device == nullptr;
    if (created) {
        const std::int64_t id = nextDeviceId_++;
        data_.devices.push_back(
            Json{{"id", id},
                 {"device_uid", uid},
                 {"user_id", integerOf(*call.user, "id")},
                 {"platform", textOf(call.body, "platform")},
                 {"xray_client_uuid", randomUuid()},
                 {"xray_email", "device-" + std::to_string(id) + "@example.com"},
                 {"download_bytes", 0},
                 {"upload_bytes", 0},
                 {"last_seen_at", utcTimeText()},
                 {"active", true}});
        // Taken after the push_back, as growing the array can move its elements.
        device = &data_.devices.back();
    }
    (*device)["last_seen_at"] = utcTimeText();
    return Answer::json(created ? 201 : 200,
                        Json{{"device_id", (*device)["id"]},
                             {"registration_status", created ? "registered" : "already_registered"},
                             {"success", true},
                             {"provisioning_complete", true},
                             {"xray_client_uuid", (*device)["xray_client_uuid"]},
                             {"xray_email", (*device)["xray_email"]},
                             {"device_uid", uid},
                             {"device_uid_source", textOf(call.body, "device_uid_source")},
                             {"message", created ? "Device registered." : "Device known."}});
}

Answer DemoApi::_deviceUsage(const Call& call) const {
    const std::string uid = textOf(call.body, "device_uid");
    for (const Json& device : data_.devices) {
        if (textOf(device, "device_uid") == uid) {
            return Answer::json(200, Json{{"download_bytes", integerOf(device, "download_bytes")},
                                          {"upload_bytes", integerOf(device, "upload_bytes")}});
        }
    }
    // A device that is not registered yet is reported with zero usage rather than as an error.
    return Answer::json(200, Json{{"download_bytes", 0}, {"upload_bytes", 0}});
}

// The pointer leads into data_.users itself, so changes through it are stored, and it must not be
// kept across an insertion or removal there. Null when no account has the id.
Json* DemoApi::_userById(std::int64_t id) {
    return findById(data_.users, id);
}

const Json* DemoApi::_userById(std::int64_t id) const {
    return findById(data_.users, id);
}

}  // namespace vorn::demo
