// Tests the change notifier and liveness as a screen uses them: listeners subscribe to a small
// state object, and the test checks who is called after subscriptions, the notifier itself and
// liveness tokens go away.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "app/core/change_notifier.h"
#include "app/core/liveness.h"

namespace vorn::core {
namespace {

class Counter : public ChangeNotifier {
  public:
    void increment() {
        ++value;
        notifyListeners();
    }
    int value = 0;
};

TEST(ChangeNotifier, SubscriptionEndsWithItsOwnerEvenDuringANotification) {
    Counter counter;
    int first = 0;
    int second = 0;
    std::optional<Subscription> secondSubscription;
    auto firstSubscription = counter.addListener([&] {
        ++first;
        secondSubscription.reset();  // a screen going away while the state notifies
    });
    secondSubscription = counter.addListener([&] { ++second; });
    counter.increment();
    counter.increment();
    EXPECT_EQ(first, 2);
    EXPECT_LE(second, 1);
    firstSubscription.cancel();
    counter.increment();
    EXPECT_EQ(first, 2);
}

TEST(ChangeNotifier, SubscriptionOutlivingTheNotifierIsHarmless) {
    Subscription subscription;
    {
        Counter counter;
        subscription = counter.addListener([] {});
        EXPECT_TRUE(subscription.active());
    }
    EXPECT_FALSE(subscription.active());
}

TEST(Liveness, EndsWhenTheTokenIsRevokedOrDestroyed) {
    Liveness revoked;
    Liveness destroyed;
    {
        LivenessToken token;
        LivenessToken page;
        revoked = token.watch();
        destroyed = page.watch();
        EXPECT_TRUE(revoked.alive());
        token.revoke();
        EXPECT_FALSE(revoked.alive());
        EXPECT_TRUE(destroyed.alive());
    }
    EXPECT_FALSE(destroyed.alive());
    EXPECT_FALSE(Liveness().alive());
}

}  // namespace
}  // namespace vorn::core
