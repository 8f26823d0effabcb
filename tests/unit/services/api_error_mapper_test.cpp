// Tests the mapping from any failure to the error the user sees, as a table of thrown objects
// and internet-check answers; the internet check is a coroutine that answers, or throws, as the
// row says, and counts how often it was asked.
#include "app/services/api_error_mapper.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/core/errors.h"
#include "app/core/testing/run_task.h"
#include "app/exceptions/api_exception.h"
#include "app/model/record_format_error.h"
#include "app/platform/http_client.h"
#include "app/services/service_json.h"

namespace vorn {
namespace {

using core::testing::runTask;

// What the internet check does in a row; with fails it throws instead of answering.
enum class Check { online, offline, fails };

// The error is held as an exception_ptr, so a row can carry any thrown type, even an int, or
// nothing at all. The expected count of checks tells failures judged by their type alone from
// those that need to know whether the device is online.
struct Row {
    const char* name;
    std::exception_ptr error;
    Check check;
    AppErrorType type;
    const char* message;
    int checksExpected;
};

// Shared by serverUnavailable and unexpected, so the message alone can't tell these two apart and
// each row compares the type as well.
constexpr const char* kWrong = "Something went wrong. Please wait and try again.";
constexpr const char* kSlow = "The server is taking too long to respond. Please try again.";
constexpr const char* kOffline = "There is no internet connection.";

// Takes the error by value under its own type E, because make_exception_ptr stores the static type
// of its argument; passed as a base class, the error would lose the type the mapper has to
// recognise.
template <class E>
std::exception_ptr thrown(E error) {
    return std::make_exception_ptr(std::move(error));
}

TEST(ApiErrorMapper, MapsEveryKindOfFailureToTheUsersMessage) {
    using std::chrono::milliseconds;
    // The internet check matters just for socket errors and client failures: online gives
    // serverUnavailable, offline or a throwing check gives noInternet. The rows expecting 0 checks
    // are set to offline on purpose, so a mapper that did ask would see a missing connection there
    // and not a healthy one.
    const Row rows[] = {
        {"time-out", thrown(core::TimeoutError(milliseconds(15000))), Check::offline,
         AppErrorType::timeout, kSlow, 0},
        {"socket error, online", thrown(platform::HttpSocketError("refused")), Check::online,
         AppErrorType::serverUnavailable, kWrong, 1},
        {"socket error, offline", thrown(platform::HttpSocketError("refused")), Check::offline,
         AppErrorType::noInternet, kOffline, 1},
        {"socket error, check throws", thrown(platform::HttpSocketError("refused")), Check::fails,
         AppErrorType::noInternet, kOffline, 1},
        {"client failure, online", thrown(platform::HttpTransportError("bad answer")),
         Check::online, AppErrorType::serverUnavailable, kWrong, 1},
        {"client failure, offline", thrown(platform::HttpTransportError("bad answer")),
         Check::offline, AppErrorType::noInternet, kOffline, 1},
        {"TLS handshake", thrown(platform::HttpTlsError("bad certificate")), Check::offline,
         AppErrorType::unexpected, kWrong, 0},
        {"ApiException keeps nothing of its own",
         thrown(ApiException(ApiErrorType::unauthorized,
                             "Your session has expired. Please sign in again.", 401)),
         Check::offline, AppErrorType::unexpected, kWrong, 0},
        {"ApiException of type timeout", thrown(ApiException(ApiErrorType::timeout, kSlow)),
         Check::offline, AppErrorType::unexpected, kWrong, 0},
        {"JSON format error", thrown(JsonSyntaxError("Invalid JSON at byte 1")), Check::offline,
         AppErrorType::unexpected, kWrong, 0},
        {"body beyond the cap", thrown(platform::HttpBodyTooLargeError(200)), Check::offline,
         AppErrorType::unexpected, kWrong, 0},
        {"record format error", thrown(RecordFormatError("User", "id", "an integer")),
         Check::offline, AppErrorType::unexpected, kWrong, 0},
        {"plain runtime error", thrown(std::runtime_error("boom")), Check::offline,
         AppErrorType::unexpected, kWrong, 0},
        {"not an exception", thrown(42), Check::offline, AppErrorType::unexpected, kWrong, 0},
        {"nothing at all", nullptr, Check::offline, AppErrorType::unexpected, kWrong, 0},
    };
    for (const Row& row : rows) {
        int checks = 0;
        // The captures live in the lambda object, not in the coroutine's frame. It is therefore a
        // named local that outlives the task, which runTask finishes within this iteration.
        auto internetCheck = [&checks, check = row.check]() -> core::Task<bool> {
            ++checks;
            if (check == Check::fails) {
                throw std::runtime_error("monitor gone");
            }
            co_return check == Check::online;
        };
        AppException mapped = runTask(ApiErrorMapper::map(row.error, internetCheck));
        EXPECT_EQ(mapped.type(), row.type) << row.name;
        EXPECT_EQ(mapped.message(), row.message) << row.name;
        // An exact count, so asking twice for one error fails just like not asking at all.
        EXPECT_EQ(checks, row.checksExpected) << row.name;
    }
}

TEST(ApiErrorMapper, AnAppExceptionComesBackUnchanged) {
    // The text differs from kOffline although the type is the same, so an error rebuilt from its
    // type would be noticed.
    AppException original(AppErrorType::noInternet, "Shown as it is");
    AppException mapped =
        runTask(ApiErrorMapper::map(std::make_exception_ptr(original), []() -> core::Task<bool> {
            // ADD_FAILURE and not FAIL, because FAIL contains a plain return, which a coroutine
            // must not have.
            ADD_FAILURE() << "no internet check for an AppException";
            co_return true;
        }));
    EXPECT_EQ(mapped.type(), AppErrorType::noInternet);
    EXPECT_EQ(mapped.message(), "Shown as it is");
}

}  // namespace
}  // namespace vorn
