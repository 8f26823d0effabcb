// Tests the account records (User, Plan, UserSubscription, AuthResponse) by feeding JSON texts to
// their readers: one table of reading rules per record, the key order of toJson, and toJson read
// back giving an equal record.
#include <gtest/gtest.h>

#include "app/model/auth_response.h"
#include "app/model/plan.h"
#include "app/model/user.h"
#include "app/model/user_subscription.h"
#include "tests/unit/model/read_table.h"

namespace vorn {
namespace {

using testing::expectRows;
using testing::keysOf;

const auto userView = [](const User& user) { return toJson(user); };

TEST(UserReading, FollowsTheFieldRules) {
    expectRows(
        {
            {"only an id gives defaults and nulls", R"({"id": 3})",
             R"({"id": 3, "uuid": "", "code": null, "name": "", "email": "", "active": false,
                 "is_admin": false, "traffic_used": null, "traffic_limit": null,
                 "subscription": null, "plan_id": null, "stripe_customer_id": null,
                 "stripe_subscription_id": null, "subscription_started_at": null,
                 "subscription_ends_at": null, "subscription_renewed_at": null,
                 "subscription_canceled_at": null})"},
            {"flag 1 is true", R"({"id": 1, "active": 1})", R"({"active": true})"},
            {"flag 0 is false", R"({"id": 1, "active": 0})", R"({"active": false})"},
            {"flag 0.0 is false", R"({"id": 1, "active": 0.0})", R"({"active": false})"},
            {"flag text 0 is true", R"({"id": 1, "active": "0"})", R"({"active": true})"},
            {"flag false stays false", R"({"id": 1, "is_admin": false})", R"({"is_admin": false})"},
            {"flag list is true", R"({"id": 1, "is_admin": []})", R"({"is_admin": true})"},
            {"code number in text form", R"({"id": 1, "code": 42})", R"({"code": "42"})"},
            {"code real keeps its fraction", R"({"id": 1, "code": 7.0})", R"({"code": "7.0"})"},
            {"dates kept unparsed", R"({"id": 1, "subscription_ends_at": "2025-01-31T10:00:00Z"})",
             R"({"subscription_ends_at": "2025-01-31T10:00:00Z"})"},
            {"null texts give empty", R"({"id": 1, "uuid": null, "name": null})",
             R"({"uuid": "", "name": ""})"},
            {"id as text fails", R"({"id": "3"})", nullptr},
            {"id as real fails", R"({"id": 3.0})", nullptr},
            {"missing id fails", R"({"name": "a"})", nullptr},
            {"null id fails", R"({"id": null})", nullptr},
            {"traffic limit as text fails", R"({"id": 1, "traffic_limit": "100"})", nullptr},
            {"traffic used as real fails", R"({"id": 1, "traffic_used": 5.0})", nullptr},
            {"integer beyond 64 bits fails", R"({"id": 1, "traffic_used": 9223372036854775808})",
             nullptr},
            {"plan id as text fails", R"({"id": 1, "plan_id": "7"})", nullptr},
            {"uuid as number fails", R"({"id": 1, "uuid": 5})", nullptr},
            {"email as bool fails", R"({"id": 1, "email": true})", nullptr},
            {"not an object fails", R"([{"id": 1}])", nullptr},
        },
        userFromJson, userView);
}

TEST(PlanReading, IsLenientOnIdAndTextsButStrictOnNumbers) {
    expectRows(
        {
            {"empty object gives defaults", R"({})",
             R"({"id": null, "key": "", "name": "", "price_cents": 0, "currency": "",
                 "interval": "", "stripe_price_id": "", "traffic_limit": 0,
                 "devices_number": 0})"},
            {"id text 3 gives 3", R"({"id": "3"})", R"({"id": 3})"},
            {"id signed text", R"({"id": "-4"})", R"({"id": -4})"},
            {"id real gives null", R"({"id": 7.0})", R"({"id": null})"},
            {"id word gives null", R"({"id": "seven"})", R"({"id": null})"},
            {"id text with blank gives null", R"({"id": "7 "})", R"({"id": null})"},
            {"id null stays null", R"({"id": null})", R"({"id": null})"},
            {"id text beyond 64 bits gives null", R"({"id": "99999999999999999999"})",
             R"({"id": null})"},
            {"texts in text form", R"({"key": 5, "currency": true, "name": null})",
             R"({"key": "5", "currency": "true", "name": ""})"},
            {"price null gives 0", R"({"price_cents": null})", R"({"price_cents": 0})"},
            {"price real fails", R"({"price_cents": 999.0})", nullptr},
            {"traffic limit text fails", R"({"traffic_limit": "100"})", nullptr},
            {"devices number bool fails", R"({"devices_number": true})", nullptr},
            {"not an object fails", R"("plan")", nullptr},
        },
        planFromJson, [](const Plan& plan) { return toJson(plan); });
}

TEST(UserSubscriptionReading, IsStrict) {
    expectRows(
        {
            {"ids only give nulls", R"({"id": 1, "user_id": 2})",
             R"({"id": 1, "user_id": 2, "plan_id": null, "plan_name": null, "subscription": null,
                 "started_at": null, "ends_at": null, "price_cents": null, "currency": null,
                 "traffic_limit": null, "stripe_subscription_id": null, "stripe_price_id": null,
                 "notes": null, "payment_type": null})"},
            {"texts taken", R"({"id": 1, "user_id": 2, "payment_type": "card", "notes": "n"})",
             R"({"payment_type": "card", "notes": "n"})"},
            {"missing user id fails", R"({"id": 1})", nullptr},
            {"id as text fails", R"({"id": "1", "user_id": 2})", nullptr},
            {"traffic limit as text fails", R"({"id": 1, "user_id": 2, "traffic_limit": "100"})",
             nullptr},
            {"price as real fails", R"({"id": 1, "user_id": 2, "price_cents": 9.5})", nullptr},
            {"plan name as number fails", R"({"id": 1, "user_id": 2, "plan_name": 5})", nullptr},
        },
        userSubscriptionFromJson, [](const UserSubscription& entry) { return toJson(entry); });
}

TEST(AuthResponseReading, NeedsATextTokenAndAUserObject) {
    expectRows(
        {
            {"user read from its object", R"({"accessToken": "t", "user": {"id": 9, "name": "A"}})",
             R"({"id": 9, "name": "A"})"},
            {"missing token fails", R"({"user": {"id": 9}})", nullptr},
            {"numeric token fails", R"({"accessToken": 5, "user": {"id": 9}})", nullptr},
            {"missing user fails", R"({"accessToken": "t"})", nullptr},
            {"user as text fails", R"({"accessToken": "t", "user": "u"})", nullptr},
            {"bad user fails", R"({"accessToken": "t", "user": {"id": "9"}})", nullptr},
        },
        authResponseFromJson, [](const AuthResponse& answer) { return toJson(answer.user); });
}

TEST(AccountRecordsWriting, KeysComeInTheirFixedOrder) {
    EXPECT_EQ(keysOf(toJson(userFromJson(Json{{"id", 1}}))),
              "id uuid code name email active is_admin traffic_used traffic_limit subscription "
              "plan_id stripe_customer_id stripe_subscription_id subscription_started_at "
              "subscription_ends_at subscription_renewed_at subscription_canceled_at");
    EXPECT_EQ(
        keysOf(toJson(Plan{})),
        "id key name price_cents currency interval stripe_price_id traffic_limit devices_number");
    EXPECT_EQ(keysOf(toJson(UserSubscription{})),
              "id user_id plan_id plan_name subscription started_at ends_at price_cents currency "
              "traffic_limit stripe_subscription_id stripe_price_id notes payment_type");
}

TEST(AccountRecordsWriting, ReadingTheOutputGivesAnEqualRecord) {
    const User full = userFromJson(Json::parse(R"({
        "id": 5, "uuid": "u-1", "code": "AB12", "name": "Ann", "email": "a@example.org",
        "active": 1, "is_admin": true, "traffic_used": 1024, "traffic_limit": -1,
        "subscription": "active", "plan_id": 2, "stripe_customer_id": "cus",
        "stripe_subscription_id": "sub", "subscription_started_at": "2025-01-01",
        "subscription_ends_at": "2025-02-01", "subscription_renewed_at": "r",
        "subscription_canceled_at": "c"})"));
    const User sparse = userFromJson(Json{{"id", 6}});
    for (const User& user : {full, sparse}) {
        EXPECT_EQ(userFromJson(toJson(user)), user);
    }

    const Plan plan = planFromJson(Json::parse(R"({
        "id": "8", "key": "pro", "name": "Pro", "price_cents": 999, "currency": "usd",
        "interval": "month", "stripe_price_id": "price_1", "traffic_limit": 100,
        "devices_number": 3})"));
    EXPECT_EQ(planFromJson(toJson(plan)), plan);
    EXPECT_EQ(planFromJson(toJson(Plan{})), Plan{});

    const UserSubscription entry = userSubscriptionFromJson(Json::parse(R"({
        "id": 1, "user_id": 2, "plan_id": 3, "plan_name": "Pro", "subscription": "active",
        "payment_type": "card", "started_at": "s", "ends_at": "e", "price_cents": 999,
        "currency": "usd", "traffic_limit": 100, "stripe_subscription_id": "sub",
        "stripe_price_id": "price", "notes": "note"})"));
    EXPECT_EQ(userSubscriptionFromJson(toJson(entry)), entry);
}

}  // namespace
}  // namespace vorn
