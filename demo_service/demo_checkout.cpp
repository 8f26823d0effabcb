// The payment side of the demo: the checkout session the app asks for, and the pages its URL
// leads to in the browser, where "Pay" makes the plan active and "Cancel" changes nothing.
#include <glib.h>

#include <string>

#include "demo_service/demo_api.h"
#include "demo_service/demo_records.h"

namespace vorn::demo {
namespace {

std::string escapedHtml(const std::string& text) {
    gchar* escaped = g_markup_escape_text(text.c_str(), -1);
    std::string result = escaped;
    g_free(escaped);
    return result;
}

// title is escaped here but body goes in as it is, because it carries markup; callers must escape
// any record text they put in it.
Answer htmlPage(unsigned status, const std::string& title, const std::string& body) {
    return Answer::text(status,
                        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                        "<title>" +
                            escapedHtml(title) +
                            "</title><style>body{font-family:sans-serif;max-width:28em;"
                            "margin:4em auto;text-align:center}button{font-size:1.2em;"
                            "margin:.5em;padding:.4em 1.6em}</style></head><body><h1>" +
                            escapedHtml(title) + "</h1>" + body + "</body></html>\n",
                        "text/html; charset=utf-8");
}

std::string priceText(const Json& plan) {
    const std::int64_t cents = integerOf(plan, "price_cents");
    // 999 cents with the interval month gives "$9.99 / month". The division is done in double, as
    // whole-number division would drop the cents.
    gchar* text = g_strdup_printf("$%.2f / %s", static_cast<double>(cents) / 100.0,
                                  textOf(plan, "interval").c_str());
    std::string result = text;
    g_free(text);
    return result;
}

}  // namespace

Answer DemoApi::_createCheckout(const Call& call) {
    const std::string priceId = textOf(call.body, "price_id");
    const Json* plan = nullptr;
    for (const Json& candidate : data_.plans) {
        // Plans without a stripe_price_id read as empty, so the guard keeps a request without
        // price_id from matching one. The loop runs on after a hit, so the last of several equal
        // prices wins.
        if (!priceId.empty() && textOf(candidate, "stripe_price_id") == priceId) {
            plan = &candidate;
        }
    }
    if (plan == nullptr) {
        return messageAnswer(422, "There is no plan with this price.");
    }
    const std::string id = randomUuid();
    // The session keeps ids, not pointers, and _checkoutRoute looks plan and account up again when
    // the page is used.
    checkouts_[id] =
        CheckoutSession{integerOf(*call.user, "id"), integerOf(*plan, "id"),
                        textOf(call.body, "success_url"), textOf(call.body, "cancel_url"), false};
    return Answer::json(200, Json{{"id", id}, {"url", baseUrl_ + "/checkout/" + id}});
}

Answer DemoApi::_checkoutRoute(const Call& call) {
    if (call.raw.path == "/payment-success") {
        return htmlPage(
            200, "Payment received",
            "<p>Your plan is active. You can close this page and return to the app.</p>");
    }
    if (call.raw.path == "/payment-cancel") {
        return htmlPage(200, "Payment cancelled", "<p>Nothing was charged.</p>");
    }
    const auto found =
        call.segments.size() >= 2 ? checkouts_.find(call.segments[1]) : checkouts_.end();
    // plan is null for an unknown session and also for a plan removed since, so the one test below
    // guarantees that found can be dereferenced after it.
    const Json* plan =
        found != checkouts_.end() ? findById(data_.plans, found->second.planId) : nullptr;
    if (plan == nullptr) {
        return htmlPage(404, "Checkout not found", "<p>This payment link is not valid.</p>");
    }
    CheckoutSession& session = found->second;
    // An action counts only in a path of exactly three segments. Since pay and cancel also need
    // POST, merely opening such a link changes nothing.
    const std::string action = call.segments.size() == 3 ? call.segments[2] : "";
    if (call.raw.method == "GET" && call.segments.size() == 2) {
        // Both forms start from this unfinished tag and add their own action. The id comes from
        // the map key, a UUID made by _createCheckout, so it needs no escaping.
        const std::string form = "<form method=\"post\" action=\"/checkout/" + found->first;
        return htmlPage(200, "Vorn-VPN checkout",
                        "<p>" + escapedHtml(textOf(*plan, "name")) + " &mdash; " +
                            escapedHtml(priceText(*plan)) +
                            "</p><p>This is a demo: no card is charged.</p>" + form +
                            "/pay\"><button type=\"submit\">Pay</button></form>" + form +
                            "/cancel\"><button type=\"submit\">Cancel</button></form>");
    }
    if (call.raw.method != "POST" || (action != "pay" && action != "cancel")) {
        return htmlPage(404, "Checkout not found", "<p>This payment link is not valid.</p>");
    }
    const bool pay = action == "pay";
    Json* user = _userById(session.userId);
    // The first pay or cancel settles the session. Sending pay again then finds settled true, so
    // the plan is not restarted and no second history entry is added.
    if (pay && !session.settled && user != nullptr) {
        _activatePlan(*user, *plan, "card", "Demo checkout");
    }
    session.settled = true;
    // Only pages of this service are followed: a return address is whatever the client sent, and
    // following any other would make these pages an open redirect.
    const std::string& next = pay ? session.successUrl : session.cancelUrl;
    // The slash belongs to the test: without it a host name that merely begins with baseUrl_ would
    // match. An empty address fails too and gets the built-in page. 303 makes the browser fetch
    // the target with GET after its POST.
    if (next.rfind(baseUrl_ + "/", 0) == 0) {
        return Answer::empty(303).withHeader("Location", next);
    }
    return pay ? htmlPage(200, "Payment received", "<p>Your plan is active.</p>")
               : htmlPage(200, "Payment cancelled", "<p>Nothing was charged.</p>");
}

void DemoApi::_activatePlan(Json& user, const Json& plan, const std::string& paymentType,
                            const std::string& notes) {
    // Any interval other than "year" counts as 30 days.
    const int days = textOf(plan, "interval") == "year" ? 365 : 30;
    const std::string startedAt = utcTimeText();
    const std::string endsAt = utcTimeText(days);
    // Read before the counter goes up in the history entry, so both share a number: with
    // nextHistoryId_ at 4, the entry gets id 4 and the subscription is sub_demo_4.
    const std::string subscriptionId = "sub_demo_" + std::to_string(nextHistoryId_);
    user["plan_id"] = plan["id"];
    user["subscription"] = "active";
    user["subscription_started_at"] = startedAt;
    user["subscription_ends_at"] = endsAt;
    user["stripe_subscription_id"] = subscriptionId;
    user["traffic_limit"] = integerOf(plan, "traffic_limit");
    // Name, price and limit are copied, so later edits to the plan leave past entries unchanged.
    data_.subscriptionHistory.push_back(
        Json{{"id", nextHistoryId_++},
             {"user_id", user["id"]},
             {"plan_id", plan["id"]},
             {"plan_name", plan.value("name", Json())},
             {"subscription", "active"},
             {"payment_type", paymentType},
             {"started_at", startedAt},
             {"ends_at", endsAt},
             {"price_cents", integerOf(plan, "price_cents")},
             {"currency", plan.value("currency", Json())},
             {"traffic_limit", integerOf(plan, "traffic_limit")},
             {"stripe_subscription_id", subscriptionId},
             {"stripe_price_id", plan.value("stripe_price_id", Json())},
             {"notes", notes}});
}

}  // namespace vorn::demo
