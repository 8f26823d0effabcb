// Tests the desktop colour-scheme reader against a fake desktop portal on a private session bus
// (the test runs inside dbus-run-session): the portal answers the appearance setting and
// announces changes, and the test runs the real loop until the reader has followed.
#include "app/theme/desktop_color_scheme.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fake_desktop_portal.h"

namespace vorn::theme {
namespace {

using testing::FakeDesktopPortal;
using testing::runLoopUntil;

class DesktopColorSchemeTest : public ::testing::TestWithParam<FakeDesktopPortal::Methods> {};

TEST_P(DesktopColorSchemeTest, ReadsThePreferenceAndFollowsItsChanges) {
    FakeDesktopPortal portal(1, GetParam());
    DesktopColorScheme scheme;
    EXPECT_FALSE(scheme.prefersDark().value()) << "light until the portal has answered";
    ASSERT_TRUE(runLoopUntil([&] { return scheme.prefersDark().value(); }));

    // 2 is the desktop preferring light, 0 no preference at all: both read as light.
    portal.changeColorScheme(2);
    ASSERT_TRUE(runLoopUntil([&] { return !scheme.prefersDark().value(); }));
    portal.changeColorScheme(1);
    ASSERT_TRUE(runLoopUntil([&] { return scheme.prefersDark().value(); }));
    portal.changeColorScheme(0);
    ASSERT_TRUE(runLoopUntil([&] { return !scheme.prefersDark().value(); }));
}

INSTANTIATE_TEST_SUITE_P(CurrentAndOlderPortals, DesktopColorSchemeTest,
                         ::testing::Values(FakeDesktopPortal::Methods::readAndReadOne,
                                           FakeDesktopPortal::Methods::readOnly));

TEST(DesktopColorScheme, IgnoresAnnouncementsFromAnyoneButThePortal) {
    FakeDesktopPortal portal(0);
    DesktopColorScheme scheme;
    std::vector<bool> seen;
    auto listener =
        scheme.prefersDark().addListener([&] { seen.push_back(scheme.prefersDark().value()); });
    ASSERT_TRUE(runLoopUntil([&] { return portal.readsAnswered() == 1; }));

    // Were the stranger heard, the portal's own announcements would then move the value twice
    // more. The bus hands each listener the messages in the order it received them.
    testing::emitSettingChangedFromElsewhere(1);
    portal.changeColorScheme(2);
    portal.changeColorScheme(1);
    ASSERT_TRUE(runLoopUntil([&] { return scheme.prefersDark().value(); }));
    EXPECT_EQ(seen, std::vector<bool>{true});
}

}  // namespace
}  // namespace vorn::theme
