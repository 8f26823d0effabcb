// Tests the servers page's choice of server against the real session controller (a scripted
// engine, a ManualClock): it follows the controller until a pick, a pick waits for the commit,
// the controller's own change replaces it, and a commit hands only a real change over.
#include "app/providers/server_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tests/support/vpn_fixture.h"

namespace vpn_test {
namespace {

using vorn::ServerChoice;

class ServerChoiceTest : public VpnProviderTest {
  protected:
    // The controller's server as another part of the app sets it.
    void selectInController(VpnServer target) {
        Ended<void> ended;
        start(provider->updateServer(std::nullopt, std::move(target), false), &ended);
        for (int second = 0; second < 60 && !ended.done; ++second) {
            clock.advance(1s);
        }
        ASSERT_TRUE(ended.done);
    }

    // Lets a commit's controller operation run to its end.
    void settle() {
        for (int second = 0; second < 60; ++second) {
            clock.advance(1s);
        }
    }

    static std::optional<std::int64_t> idOf(const std::optional<VpnServer>& chosen) {
        return chosen ? std::optional(chosen->id) : std::nullopt;
    }

    const VpnServer frankfurt = server(1, "198.51.100.1");
    const VpnServer amsterdam = server(2, "198.51.100.2");
};

TEST_F(ServerChoiceTest, FollowsTheControllerUntilAPickAndWithoutServersPicksTheFirstListed) {
    ServerChoice choice(*provider);
    EXPECT_FALSE(choice.selected());
    choice.chooseFirstIfNone({});
    EXPECT_FALSE(choice.selected());
    choice.chooseFirstIfNone({amsterdam, frankfurt});
    EXPECT_EQ(idOf(choice.selected()), 2);
    EXPECT_TRUE(choice.changed());

    selectInController(frankfurt);
    ServerChoice later(*provider);
    later.chooseFirstIfNone({amsterdam, frankfurt});
    EXPECT_EQ(idOf(later.selected()), 1);
    EXPECT_FALSE(later.changed());
    // Picking the controller's own server again is no change.
    later.choose(amsterdam);
    later.choose(frankfurt);
    EXPECT_FALSE(later.changed());
}

TEST_F(ServerChoiceTest, AChangeOfTheControllersServerReplacesAPendingPick) {
    selectInController(frankfurt);
    ServerChoice choice(*provider);
    choice.choose(server(3, "198.51.100.3"));
    // A notification that leaves the server as it was keeps the pick.
    connect(frankfurt);
    EXPECT_EQ(idOf(choice.selected()), 3);
    selectInController(amsterdam);
    EXPECT_EQ(idOf(choice.selected()), 2);
    EXPECT_FALSE(choice.changed());
}

TEST_F(ServerChoiceTest, CommitHandsOnlyAChangedPickToTheController) {
    struct Case {
        const char* name;
        bool connected;
        bool pickAnother;
        std::int64_t serverAfter;
        std::size_t stopsAfterCommit;
    };
    // A running session keeps its tunnel on the old server (the controller refuses a second
    // start); a stopped one is stopped again as the user's own stop, which lifts a kept block.
    const std::vector<Case> cases{
        {"stopped, no change", false, false, 1, 0},
        {"stopped, another server", false, true, 2, 1},
        {"connected, no change", true, false, 1, 0},
        {"connected, another server", true, true, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        selectInController(frankfurt);
        if (c.connected) {
            connect(frankfurt);
        }
        const std::size_t startsBefore = engine.callsOf("start");
        const std::size_t stopsBefore = engine.callsOf("stop");
        ServerChoice choice(*provider);
        if (c.pickAnother) {
            choice.choose(amsterdam);
        }
        EXPECT_EQ(provider->selectedServer()->id, 1);
        choice.commit(std::nullopt);
        settle();
        EXPECT_EQ(provider->selectedServer()->id, c.serverAfter);
        EXPECT_EQ(engine.callsOf("stop") - stopsBefore, c.stopsAfterCommit);
        EXPECT_EQ(provider->state() == VpnViewState::connected, c.connected);
        EXPECT_EQ(engine.callsOf("start"), startsBefore);
        EXPECT_FALSE(choice.changed());
        if (c.connected) {
            Ended<void> stopped;
            start(provider->stopVpn(), &stopped);
            settle();
        }
    }
}

}  // namespace
}  // namespace vpn_test
