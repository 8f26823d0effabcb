/*
 * Turns each call of the user API into a path, an optional JSON body and the statuses that count
 * as success, and hands back only JSON objects or lists of them. Requests go through _send, which
 * leaves headers, refresh and the retry after a 401 to AuthService; the status is judged before
 * the body is decoded. _objectCall and _listCall carry that flow for most endpoints, while
 * registerDevice runs it step by step because it logs the status. A wrong status or shape leaves
 * as ApiException. The selected server involves no request: it is JSON text in the secure store,
 * dropped when unreadable.
 */
#include "app/services/api_service.h"

#include <algorithm>
#include <utility>

#include "app/core/guarded_zone.h"
#include "app/core/settings.h"
#include "app/core/task_scope.h"
#include "app/core/text.h"
#include "app/exceptions/api_exception.h"
#include "app/exceptions/error_texts.h"
#include "app/model/json_fields.h"
#include "app/services/service_json.h"
#include "app/utils/app_logger.h"
#include "app/utils/log_lines.h"

namespace vorn {

// What one list endpoint accepts and which texts its failures carry. _listCall holds it by
// reference across its suspensions, so an instance must outlive the request; the callers use
// function-local statics for that.
struct ApiService::ListShape {
    // Message for a 400, 404, 409 or 422 whose body is blank or not JSON.
    std::string fallback;
    // Objects whose value under one of these keys (tried in order) is the list.
    std::vector<std::string> keys;
    // Used when the answer is neither an array nor an object with an array under one of the keys.
    std::string noShapeMessage;
    // Used when the list was found but one of its elements is not an object.
    std::string badItemMessage;
};

namespace {

constexpr std::string_view kEmptyResponse = "The server returned an empty response.";
constexpr std::string_view kInvalidData = "The server returned invalid data.";

ApiException apiError(ApiErrorType type, std::string_view message, int status) {
    return ApiException(type, std::string(message), status);
}

// Never lets a parse failure out: a blank body or one that is not JSON gives the fallback, so the
// caller still throws the error of the status and not one about the body.
std::string extractMessage(const platform::HttpResponse& response, std::string_view fallback) {
    const std::string text = response.text();
    if (core::trimmedText(text).empty()) {
        return std::string(fallback);
    }
    try {
        return _extractMessage(parseJson(text), fallback);
    } catch (const JsonSyntaxError&) {
        return std::string(fallback);
    }
}

// The status decides before the body is read, so an error page that is not JSON still gives the
// error of its status.
[[noreturn]] void throwForStatus(const platform::HttpResponse& response,
                                 std::string_view fallback) {
    const int status = response.statusCode;
    switch (status) {
        case 400:
        case 404:
        case 409:
        case 422:
            throw apiError(ApiErrorType::validation, extractMessage(response, fallback), status);
        // A 401 arrives here only after AuthService::sendAuthorized has tried its refresh, so the
        // text is fixed and the body is not consulted.
        case 401:
            throw apiError(ApiErrorType::unauthorized, error_texts::kSessionExpired, status);
        case 403:
            throw apiError(ApiErrorType::unauthorized,
                           extractMessage(response, "You are not allowed to perform this action."),
                           status);
        case 408:
        case 504:
            throw apiError(ApiErrorType::timeout, error_texts::kTimeout, status);
        case 429:
            throw apiError(ApiErrorType::validation,
                           "Too many requests. Please wait and try again.", status);
        // Takes server errors such as 500, but also a success code that the endpoint does not
        // list: a 202 where only 200 is accepted ends here as serverUnavailable.
        default:
            throw apiError(ApiErrorType::serverUnavailable, error_texts::kSomethingWentWrong,
                           status);
    }
}

// Parses the body of an answer whose status was already accepted. A blank body and invalid JSON
// both give malformedResponse, with different texts; only the invalid JSON is logged.
Json decodeJson(const platform::HttpResponse& response) {
    const std::string text = response.text();
    if (core::trimmedText(text).empty()) {
        throw apiError(ApiErrorType::malformedResponse, kEmptyResponse, response.statusCode);
    }
    try {
        return parseJson(text);
    } catch (const JsonSyntaxError&) {
        // This function is not a coroutine and cannot await the log, so the line is spawned. The
        // failure is described here, inside the handler, because std::current_exception is empty
        // once the handler is left.
        core::spawn(AppLogger::log(
            "ApiService: invalid JSON response status=" + std::to_string(response.statusCode) +
            ": " + describeFailure(std::current_exception(), core::currentStackTrace())));
    }
    throw apiError(ApiErrorType::malformedResponse, kInvalidData, response.statusCode);
}

Json decodeObject(const platform::HttpResponse& response) {
    Json value = decodeJson(response);
    if (!value.is_object()) {
        throw apiError(ApiErrorType::malformedResponse, kInvalidData, response.statusCode);
    }
    return value;
}

// The answer's list under the first shape that matches; nullptr when none does.
const Json* unwrapList(const Json& answer, const std::vector<std::string>& keys) {
    if (answer.is_array()) {
        return &answer;
    }
    if (answer.is_object()) {
        // A key whose value is not an array does not end the search. With the keys "plans" and
        // "data", an answer holding a null "plans" and an array "data" gives the "data" list.
        for (const auto& key : keys) {
            auto found = answer.find(key);
            if (found != answer.end() && found->is_array()) {
                // The pointer leads into `answer`, so it is valid only while the caller keeps that
                // value alive and unchanged.
                return &*found;
            }
        }
    }
    return nullptr;
}

// Exists to give the log line the position of the bad element; callers of the service get an
// ApiException with the shape's own message instead.
class ListItemError : public std::runtime_error {
  public:
    explicit ListItemError(std::size_t index)
        : std::runtime_error("List element " + std::to_string(index) + " is not an object") {}
};

}  // namespace

ApiService::ApiService(std::shared_ptr<const ApiClient> client,
                       std::shared_ptr<const AuthService> auth,
                       std::shared_ptr<platform::SecureStore> store)
    : client_(std::move(client)), auth_(std::move(auth)), store_(std::move(store)) {}

std::shared_ptr<const AuthService> ApiService::authService() {
    // A function-local static is initialised once even when several threads arrive first together,
    // so they all get the same object.
    static const auto shared = std::make_shared<const AuthService>();
    return shared;
}

// Serialises the body once, before anything is sent, so that a repeated request carries exactly
// the same text as the first one.
core::Task<platform::HttpResponse> ApiService::_send(std::string path,
                                                     std::optional<Json> body) const {
    std::optional<std::string> text;
    if (body) {
        text = jsonText(*body);
    }
    // Not a coroutine: the task it returns owns its own copies.
    AuthService::Sender send = [client = client_, uri = core::appSettings().apiBaseUrl + path,
                                text](platform::HttpHeaders headers) {
        // The sender may run a second time after a 401, so `uri` and `text` are copied into the
        // call; moving them would leave the retry with an empty address and body. Only the
        // headers, which are new for each run, are moved.
        return text ? client->post(uri, *text, std::move(headers))
                    : client->get(uri, std::move(headers));
    };
    platform::HttpResponse response = co_await auth_->sendAuthorized(std::move(send));
    co_return response;
}

// The common flow of the object endpoints. A status outside successStatuses throws without the
// body being required to be JSON; an accepted one must still hold a JSON object, or
// malformedResponse is thrown.
core::Task<Json> ApiService::_objectCall(std::string path, std::optional<Json> body,
                                         std::vector<int> successStatuses,
                                         std::string fallback) const {
    platform::HttpResponse response = co_await _send(std::move(path), std::move(body));
    if (std::ranges::find(successStatuses, response.statusCode) == successStatuses.end()) {
        throwForStatus(response, fallback);
    }
    co_return decodeObject(response);
}

// All or nothing: one element that is not an object fails the whole call, and no partial list is
// returned. An empty list is a valid answer and gives an empty vector.
core::Task<std::vector<Json>> ApiService::_listCall(std::string path,
                                                    const ListShape& shape) const {
    platform::HttpResponse response = co_await _send(std::move(path), std::nullopt);
    if (response.statusCode != 200) {
        throwForStatus(response, shape.fallback);
    }
    // Must stay in scope until the loop below is done, because `list` points into it.
    const Json answer = decodeJson(response);
    const Json* list = unwrapList(answer, shape.keys);
    if (list == nullptr) {
        throw apiError(ApiErrorType::malformedResponse, shape.noShapeMessage, response.statusCode);
    }
    std::vector<Json> items;
    std::exception_ptr failure;
    for (const Json& item : *list) {
        if (!item.is_object()) {
            // The number of items accepted so far is the zero-based index of the bad one: after
            // two good elements, the message names element 2.
            failure = std::make_exception_ptr(ListItemError(items.size()));
            break;
        }
        items.push_back(item);
    }
    if (failure) {
        co_await AppLogger::log(
            "ApiService: invalid list item status=" + std::to_string(response.statusCode) + ": " +
            describeFailure(failure, core::currentStackTrace()));
        throw apiError(ApiErrorType::malformedResponse, shape.badItemMessage, response.statusCode);
    }
    co_return items;
}

core::Task<std::vector<Json>> ApiService::fetchServers() const {
    // Static because the returned task still reads the shape after this function has returned; a
    // plain local would be gone by then.
    static const ListShape shape{"Failed to load VPN servers.",
                                 {"servers"},
                                 "The server returned invalid VPN server data.",
                                 "The server list has an invalid format."};
    return _listCall("/api/vpn/servers", shape);
}

core::Task<Json> ApiService::fetchUser() const {
    return _objectCall("/api/me", std::nullopt, {200}, "Failed to load the user account.");
}

core::Task<Json> ApiService::fetchTrafficStats() const {
    return _objectCall("/api/user/stats", std::nullopt, {200},
                       "Failed to load traffic statistics.");
}

core::Task<Json> ApiService::fetchUserUsageTotal() const {
    return _objectCall("/api/user/usage-total", std::nullopt, {200},
                       "Failed to load total account usage.");
}

core::Task<std::vector<Json>> ApiService::fetchSubscriptionHistory() const {
    static const ListShape shape{"Failed to load subscription history.",
                                 {"data"},
                                 "The server returned invalid subscription history data.",
                                 "The subscription history has an invalid format."};
    return _listCall("/api/account/subscription-history", shape);
}

core::Task<std::vector<Json>> ApiService::fetchPlans() const {
    // The order matters: "plans" wins when an answer has arrays under both keys.
    static const ListShape shape{"Failed to load subscription plans.",
                                 {"plans", "data"},
                                 "The server returned invalid plan data.",
                                 "The plans response has an invalid format."};
    return _listCall("/api/plans", shape);
}

// Both addresses are plain strings, with the cancel address first in the parameter list, so
// swapped arguments compile without complaint.
core::Task<Json> ApiService::createCheckoutSession(std::string priceId, std::string cancelUrl,
                                                   std::string successUrl) const {
    Json body = Json::object();
    body["price_id"] = std::move(priceId);
    // An address of only spaces trims to "" and its key is omitted, not sent as an empty string.
    if (std::string success = core::trimmedText(successUrl); !success.empty()) {
        body["success_url"] = std::move(success);
    }
    if (std::string cancel = core::trimmedText(cancelUrl); !cancel.empty()) {
        body["cancel_url"] = std::move(cancel);
    }
    // Creating a session may be answered with 201 as well as 200; both are read the same way.
    return _objectCall("/api/stripe/checkout", std::move(body), {200, 201},
                       "Failed to create the checkout session.");
}

// Sent as a POST, although it asks for a status, because _send chooses the method by the presence
// of a body.
core::Task<Json> ApiService::fetchAccessStatus(std::string deviceUid, std::int64_t serverId) const {
    Json body = Json::object();
    body["device_uid"] = std::move(deviceUid);
    body["server_id"] = serverId;
    return _objectCall("/api/device/access-status", std::move(body), {200},
                       "Failed to check VPN access.");
}

// Uses _send directly, since _objectCall does not hand back the HTTP status that the log line
// needs. The line names the source and the outcome but leaves out the device identifier.
core::Task<Json> ApiService::registerDevice(std::string deviceUid, std::string source) const {
    Json body = Json::object();
    body["device_uid"] = std::move(deviceUid);
    body["platform"] = "linux";
    body["device_uid_source"] = source;
    platform::HttpResponse response = co_await _send("/api/device/register", body);
    const int status = response.statusCode;
    // 207 also counts as success here, so the caller has to read the outcome from the returned
    // object and not infer it from the call having succeeded.
    if (status != 200 && status != 201 && status != 207) {
        throwForStatus(response, "Failed to register this device.");
    }
    Json answer = decodeObject(response);
    auto registration = answer.find("registration_status");
    // A missing registration_status and a JSON null are both logged as "null"; neither makes the
    // call fail.
    const std::string registrationStatus = registration == answer.end() || registration->is_null()
                                               ? std::string("null")
                                               : json_fields::textForm(*registration);
    std::string line = "ApiService.registerDevice platform=linux source=" + source +
                       " httpStatus=" + std::to_string(status) +
                       " registrationStatus=" + registrationStatus;
    co_await AppLogger::log(std::move(line));
    co_return answer;
}

core::Task<Json> ApiService::fetchDeviceUsage(std::string deviceUid) const {
    Json body = Json::object();
    body["device_uid"] = std::move(deviceUid);
    return _objectCall("/api/device/usage", std::move(body), {200}, "Failed to load device usage.");
}

core::Task<void> ApiService::setServer(VpnServer server) const {
    // The exception is kept and dealt with after the handler because C++ forbids co_await inside a
    // catch block, and the log line has to be awaited before the throw.
    std::exception_ptr failure;
    try {
        co_await store_->write(kServerKey, jsonText(toJson(server)));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await AppLogger::log("ApiService.setServer failed: " +
                                describeFailure(failure, core::currentStackTrace()));
        throw ApiException(ApiErrorType::unknown, "Failed to save the selected server.");
    }
}

core::Task<std::optional<VpnServer>> ApiService::getServer() const {
    // Read outside the try block on purpose of the split below: a store failure goes to the
    // caller, and the entry is not removed because of it.
    std::optional<std::string> stored = co_await store_->read(kServerKey);
    if (!stored || core::trimmedText(*stored).empty()) {
        co_return std::nullopt;
    }
    std::exception_ptr failure;
    try {
        Json value = parseJson(*stored);
        // JSON that is valid but not an object, such as an array, falls through to the removal
        // without a log line, as no exception was caught.
        if (value.is_object()) {
            co_return vpnServerFromJson(value);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await AppLogger::log("ApiService.getServer: invalid locally stored server: " +
                                describeFailure(failure, core::currentStackTrace()));
    }
    // Reached only with an unusable entry; removing it keeps later calls from parsing and logging
    // the same text again.
    co_await store_->remove(kServerKey);
    co_return std::nullopt;
}

}  // namespace vorn
