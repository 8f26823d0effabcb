// The table of the user's settings over the real preferences file: what each entry reads before
// anything is stored, the form it is stored in (the file a previous version wrote must read the
// same), one change signal per change, and no log line showing a sensitive value.
#include "app/providers/user_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/platform/preferences_store.h"
#include "app/utils/testing/log_capture.h"
#include "tests/support/temp_folder.h"

namespace vorn {
namespace {

using Texts = std::vector<std::string>;

class UserSettingsTest : public ::testing::Test {
  protected:
    platform::TempFolder folder;
    std::filesystem::path file = folder.path() / "preferences.json";
    platform::PreferencesStore store{file};
    UserSettings settings{store};
};

TEST_F(UserSettingsTest, EveryEntryReadsAsItsDefaultWhileNothingIsStored) {
    EXPECT_TRUE(settings.blockTraffic.get());
    EXPECT_TRUE(settings.allowLocalNetwork.get());
    EXPECT_FALSE(settings.connectAtLogin.get());
    EXPECT_EQ(settings.appsFilterMode.get(), AppsFilterMode::allow);
    EXPECT_EQ(settings.selectedApps.get(), Texts{});
    // Reading writes nothing.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(UserSettingsTest, StoredValuesKeepTheirKeysAndFormAndReadBackThroughAnotherStore) {
    settings.blockTraffic.set(false);
    settings.allowLocalNetwork.set(false);
    settings.connectAtLogin.set(true);
    settings.appsFilterMode.set(AppsFilterMode::disallow);
    settings.selectedApps.set({"/usr/bin/curl", "firefox"});

    EXPECT_EQ(store.getBool("block_traffic_when_vpn_drops"), false);
    EXPECT_EQ(store.getBool("allow_local_network"), false);
    EXPECT_EQ(store.getBool("connect_at_login"), true);
    EXPECT_EQ(store.getString("apps_filter_mode"), "disallow");
    EXPECT_EQ(store.getStringList("selected_apps"), (Texts{"/usr/bin/curl", "firefox"}));

    platform::PreferencesStore again(file);
    UserSettings reread(again);
    EXPECT_FALSE(reread.blockTraffic.get());
    EXPECT_FALSE(reread.allowLocalNetwork.get());
    EXPECT_TRUE(reread.connectAtLogin.get());
    EXPECT_EQ(reread.appsFilterMode.get(), AppsFilterMode::disallow);
    EXPECT_EQ(reread.selectedApps.get(), (Texts{"/usr/bin/curl", "firefox"}));
}

TEST_F(UserSettingsTest, AFileWrittenByHandReadsAsBefore) {
    std::ofstream(file) << R"({"block_traffic_when_vpn_drops": false, "connect_at_login": "yes",
                              "apps_filter_mode": "sideways", "selected_apps": ["a"]})";
    EXPECT_FALSE(settings.blockTraffic.get());
    // A switch of another kind falls back to its safe side; an unknown mode reads as "allow".
    EXPECT_FALSE(settings.connectAtLogin.get());
    EXPECT_EQ(settings.appsFilterMode.get(), AppsFilterMode::allow);
    EXPECT_EQ(settings.selectedApps.get(), Texts{"a"});

    // The filter's values of another kind are refused, and a write replaces them.
    store.setInt("selected_apps", 1);
    EXPECT_THROW(settings.selectedApps.get(), platform::PreferenceTypeError);
    settings.selectedApps.set({"b"});
    EXPECT_EQ(settings.selectedApps.get(), Texts{"b"});
}

TEST_F(UserSettingsTest, TheChangeSignalFiresOncePerChangeAfterTheValueIsStored) {
    std::vector<bool> heard;
    core::Subscription subscription = settings.blockTraffic.onChange([&](bool value) {
        EXPECT_EQ(store.getBool("block_traffic_when_vpn_drops"), value);
        heard.push_back(value);
    });
    int otherEntries = 0;
    core::Subscription others = settings.allowLocalNetwork.onChange([&](bool) { ++otherEntries; });

    settings.blockTraffic.set(true);  // the default: stored, but nothing changed
    EXPECT_TRUE(store.containsKey("block_traffic_when_vpn_drops"));
    settings.blockTraffic.set(false);
    settings.blockTraffic.set(false);
    settings.blockTraffic.set(true);
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));
    EXPECT_EQ(otherEntries, 0);

    subscription.cancel();
    settings.blockTraffic.set(false);
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(UserSettingsTest, ALogLineNamesAChangeButNeverASensitiveValue) {
    testing::LogCapture log;
    settings.selectedApps.set({"/opt/private-diary/bin/diary"});
    settings.blockTraffic.set(false);

    ASSERT_EQ(log.unmaskedLines().size(), 2u);
    for (const std::string& line : log.unmaskedLines()) {
        EXPECT_EQ(line.find("private-diary"), std::string::npos) << line;
    }
    EXPECT_EQ(log.unmaskedLines()[0], "Setting selected_apps is now (hidden)");
    EXPECT_EQ(log.unmaskedLines()[1], "Setting block_traffic_when_vpn_drops is now off");
}

}  // namespace
}  // namespace vorn
