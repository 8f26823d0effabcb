// Tests DeviceUsageProvider against the in-process test service over real HTTP, with a valid
// session in a real gnome-keyring and the device id in a temporary preferences file
// (provider_fixture.h). The 5-second refresh runs on a ManualClock, so each tick happens exactly
// when the test moves time; the requests are read from the service's record. The reading and
// formatting rules of the byte values are checked as tables.
#include "app/providers/device_usage_provider.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "app/core/clock.h"
#include "app/core/task_scope.h"
#include "app/core/testing/manual_clock.h"
#include "tests/service/provider_fixture.h"

namespace vorn::rest_testing {
namespace {

using namespace std::chrono_literals;

// Covers DeviceUsageProvider from the reading of one JSON value up to whole loads. Two table tests
// call its static functions without a service. The fixture tests script POST /api/device/usage,
// start loads by tick, by loadUsage or by a session mark, and judge them by totals, flags and the
// number of requests. That number matters because loads do not overlap: a tick during a load is
// dropped, and a mark joins the load in flight. Answer delays are real time, so the manual clock
// can move while a load is open.
constexpr const char* kSomethingWentWrong = "Something went wrong. Please wait and try again.";

TEST(DeviceUsageValues, ByteValuesAreReadLeniently) {
    struct Row {
        Json answer;
        std::int64_t expected;
    };
    // A missing key and null read as 0, fractions are cut off (10.9 gives 10), and negative values
    // become 0 whether number or text. 1e30 is beyond the 64-bit range and must be capped before
    // conversion, since C++ leaves such a cast undefined.
    const Row rows[] = {
        {Json::object(), 0},
        {{{"download_bytes", nullptr}}, 0},
        {{{"download_bytes", 2048}}, 2048},
        {{{"download_bytes", "2048"}}, 2048},
        {{{"download_bytes", 10.9}}, 10},
        {{{"download_bytes", -5}}, 0},
        {{{"download_bytes", "-5"}}, 0},
        {{{"download_bytes", 1e30}}, INT64_MAX},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer.dump());
        EXPECT_EQ(DeviceUsageProvider::_readByteValue(row.answer, "download_bytes"), row.expected);
    }
    // Text must hold a whole number: "10.5" is refused although the number 10.9 is accepted above.
    // A boolean is not taken as 0 or 1.
    for (const Json& value : {Json("many"), Json(true), Json("10.5"), Json::array({1})}) {
        SCOPED_TRACE(value.dump());
        try {
            DeviceUsageProvider::_readByteValue({{"upload_bytes", value}}, "upload_bytes");
            ADD_FAILURE() << "read a value that is not a number";
        } catch (const std::runtime_error& error) {
            // The message carries the key passed in, here upload_bytes, so the log tells which
            // value was bad.
            EXPECT_STREQ(error.what(), "Invalid numeric value for upload_bytes.");
        }
    }
}

TEST(DeviceUsageValues, ByteCountsAreShownInUnitsOf1024) {
    // The unit is chosen from the exact count and rounding comes after: 1048575 is one byte short
    // of 1 MB, so it stays in KB and rounds to 1024.00. Plain bytes have no decimals. TB is the
    // largest unit, so 2048 TB is not carried further.
    const std::pair<std::int64_t, const char*> rows[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"},
        {1073741824, "1.00 GB"},
        {1099511627776, "1.00 TB"},
        {5 * 1099511627776 / 2, "2.50 TB"},
        {2048LL * 1099511627776, "2048.00 TB"},
    };
    for (const auto& [bytes, text] : rows) {
        EXPECT_EQ(DeviceUsageProvider::formatBytes(bytes), text) << bytes;
    }
}

class DeviceUsageProviderTest : public ProviderTest {
  protected:
    void SetUp() override {
        ProviderTest::SetUp();
        storeSession(std::chrono::system_clock::now() + 1h, User{});
    }

    // Replaces the answer for later requests. The delay runs in real time, not on the manual
    // clock.
    void answerUsage(const Json& usage, std::chrono::milliseconds delay = 0ms) {
        service.answer("POST", "/api/device/usage", Answer::json(200, usage).withDelay(delay));
    }
    std::size_t usageRequests() { return service.requestsTo("POST", "/api/device/usage").size(); }
    // Both conditions are needed: the count is reached while the answer may still be open, and
    // isLoading is also false before a load begins. The count covers the whole test, so callers
    // pass the running total.
    bool loaded(std::size_t requests) {
        return runLoopUntil([&] { return usageRequests() == requests && !provider.isLoading(); });
    }

    core::testing::ManualClock clock;
    // Declared before provider, so the provider is destroyed first.
    core::ScopedClock useClock{clock};
    DeviceUsageProvider provider{apiServiceWith(online), identity, online};
};

TEST_F(DeviceUsageProviderTest, RefreshesNowAndEveryFiveSecondsSkippingTicksWhileLoading) {
    answerUsage({{"download_bytes", 100}, {"upload_bytes", 50}});
    provider.startAutoRefresh();
    EXPECT_TRUE(provider.isAutoRefreshing());
    ASSERT_TRUE(loaded(1));
    EXPECT_EQ(provider.downloadBytes(), 100);
    EXPECT_EQ(provider.uploadBytes(), 50);

    answerUsage({{"download_bytes", 200}, {"upload_bytes", 80}});
    // Ticks fall at 5, 10 and 15 s. This step stops at 4 s, and the next second brings the first
    // tick.
    clock.advance(4s);
    EXPECT_EQ(usageRequests(), 1u);
    clock.advance(1s);
    ASSERT_TRUE(loaded(2));
    EXPECT_EQ(provider.downloadBytes(), 200);

    // A tick that comes while a load waits for its answer sends nothing.
    answerUsage({{"download_bytes", 300}, {"upload_bytes", 90}}, 300ms);
    clock.advance(5s);
    // Confirms that the tick at 10 s has its load open, so the one at 15 s really meets a running
    // load. The total of three requests then shows that the second tick sent nothing.
    ASSERT_TRUE(provider.isLoading());
    clock.advance(5s);
    ASSERT_TRUE(loaded(3));
    EXPECT_EQ(provider.downloadBytes(), 300);

    int notified = 0;
    // Added only now, so that the count covers nothing but the stop.
    auto listening = provider.addListener([&] { ++notified; });
    provider.stopAutoRefresh();
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(provider.isAutoRefreshing());
    clock.advance(20s);
    // The clock has passed four more periods; the real 100 ms let a stray request reach the
    // service before the count is read.
    runLoopFor(100ms);
    EXPECT_EQ(usageRequests(), 3u);

    for (const auto& request : service.requestsTo("POST", "/api/device/usage")) {
        // Compares the whole serialized body, so an additional key would fail too.
        EXPECT_EQ(request.body, Json({{"device_uid", kDeviceUid}}).dump());
    }
}

TEST_F(DeviceUsageProviderTest, SessionMarksTakeTheTotalsAtTheirMoment) {
    std::vector<bool> loadingSeen;
    auto listening = provider.addListener([&] { loadingSeen.push_back(provider.isLoading()); });
    answerUsage({{"download_bytes", 1000}, {"upload_bytes", 500}});
    runTask(provider.beginSession());
    EXPECT_TRUE(provider.isSessionActive());
    EXPECT_EQ(provider.sessionStartDownloadBytes(), 1000);
    EXPECT_EQ(provider.sessionStartUploadBytes(), 500);
    // One notice as the load starts, one as it ends and one for the mark, which is set after
    // loading is over.
    EXPECT_EQ(loadingSeen, (std::vector<bool>{true, false, false}));

    answerUsage({{"download_bytes", 3000}, {"upload_bytes", 800}});
    runTask(provider.loadUsage());
    // A plain load leaves the marks alone: 3000 - 1000 = 2000 down and 800 - 500 = 300 up.
    EXPECT_EQ(provider.downloadBytes() - provider.sessionStartDownloadBytes(), 2000);
    EXPECT_EQ(provider.uploadBytes() - provider.sessionStartUploadBytes(), 300);

    answerUsage({{"download_bytes", 3500}, {"upload_bytes", 900}});
    runTask(provider.endSession());
    EXPECT_FALSE(provider.isSessionActive());
    // Ending a session loads as well and moves the marks to the final totals, so the difference to
    // the current totals is 0 again.
    EXPECT_EQ(provider.sessionStartDownloadBytes(), 3500);
    EXPECT_EQ(provider.sessionStartUploadBytes(), 900);

    // A mark made while a load runs joins it: both callers end with that one answer, and the
    // mark takes its totals.
    answerUsage({{"download_bytes", 9000}, {"upload_bytes", 1000}}, 300ms);
    auto running = startNow(provider.loadUsage());
    runTask(provider.beginSession());
    EXPECT_TRUE(*running);
    EXPECT_TRUE(provider.isSessionActive());
    EXPECT_EQ(provider.downloadBytes(), 9000);
    EXPECT_EQ(provider.sessionStartDownloadBytes(), 9000);
    // Begin, load and end made three requests, and the joined pair made one. A mark with its own
    // load would make five.
    EXPECT_EQ(usageRequests(), 4u);
}

TEST_F(DeviceUsageProviderTest, ASessionMarkOutlivesTheCallerThatAskedForIt) {
    answerUsage({{"download_bytes", 100}, {"upload_bytes", 50}}, 300ms);
    // Held by pointer so that the scope, and the caller's task with it, can be destroyed in the
    // middle of the load.
    auto caller = std::make_unique<core::TaskScope>();
    caller->spawn(provider.beginSession());
    // Once the request has arrived, the 300 ms delay keeps the load open while the scope is
    // destroyed below.
    ASSERT_TRUE(runLoopUntil([&] { return usageRequests() == 1u; }));
    ASSERT_TRUE(provider.isLoading());
    caller.reset();

    ASSERT_TRUE(loaded(1));
    EXPECT_EQ(provider.downloadBytes(), 100);
    // The mark takes the totals once the load it joined has handed them on.
    EXPECT_TRUE(runLoopUntil([&] { return provider.isSessionActive(); }))
        << "the mark reached its end too";
    EXPECT_EQ(provider.sessionStartDownloadBytes(), 100);

    // Not skipped as a load in flight: the next load reaches the service.
    answerUsage({{"download_bytes", 300}, {"upload_bytes", 60}});
    runTask(provider.loadUsage());
    EXPECT_EQ(usageRequests(), 2u);
    EXPECT_EQ(provider.downloadBytes(), 300);
}

TEST_F(DeviceUsageProviderTest, AFailedLoadKeepsTheTotalsAndSaysWhy) {
    answerUsage({{"download_bytes", 700}, {"upload_bytes", 70}});
    runTask(provider.loadUsage());

    struct Row {
        const char* name;
        Answer answer;
    };
    // The second row shows that both values are read before either is stored; otherwise its good
    // download of 5 would replace 700. The 401 row stands last because a session is stored again
    // after the loop.
    const Row rows[] = {
        {"a word for a number", Answer::json(200, {{"download_bytes", "lots"}})},
        {"a good download beside a bad upload",
         Answer::json(200, {{"download_bytes", 5}, {"upload_bytes", "many"}})},
        {"service unavailable", Answer::text(503, "<html>down</html>", "text/html")},
        {"dropped connection", Answer::dropped()},
        {"session refused", Answer::json(401, Json::object())},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Emptied for each row, so that a line logged by an earlier row cannot satisfy the check
        // below.
        log.clear();
        service.answer("POST", "/api/device/usage", row.answer);
        runTask(provider.loadUsage());
        EXPECT_EQ(provider.downloadBytes(), 700);
        EXPECT_EQ(provider.uploadBytes(), 70);
        EXPECT_EQ(provider.errorMessage(), kSomethingWentWrong);
        EXPECT_FALSE(provider.isLoading());
        EXPECT_TRUE(log.contains("DeviceUsageProvider.loadUsage failed: "));
    }

    storeSession(std::chrono::system_clock::now() + 1h, User{});
    answerUsage({{"download_bytes", 800}, {"upload_bytes", 80}});
    runTask(provider.loadUsage());
    EXPECT_EQ(provider.downloadBytes(), 800);
    // A successful load clears the message left by the failed ones.
    EXPECT_EQ(provider.errorMessage(), std::nullopt);
}

TEST_F(DeviceUsageProviderTest, OnlyAFailingFailureReportLeavesAsAnError) {
    service.answer("POST", "/api/device/usage", Answer::json(500, Json::object()));
    // Throws only for lines that begin with the provider's name, so other logging goes through and
    // the error comes from the report of the failed load.
    AppLogger::setSink([](const std::string& line) {
        if (line.rfind("DeviceUsageProvider.", 0) == 0) {
            throw std::runtime_error("log sink is full");
        }
    });
    EXPECT_THROW(runTask(provider.loadUsage()), std::runtime_error);
    // The flag must be reset even when the report throws. If it stayed set, later ticks would be
    // dropped as if a load were still running.
    EXPECT_FALSE(provider.isLoading());
}

}  // namespace
}  // namespace vorn::rest_testing
