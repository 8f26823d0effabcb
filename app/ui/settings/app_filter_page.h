#pragma once

// The settings page: two switches for the time the tunnel is down ("Block traffic when the VPN
// drops", and "Allow local network", which only means something while blocking is on) with who
// gets the tunnel's DNS on this machine under them (once the setup check has said), two for
// the desktop session ("Start at login", and "Connect at login", which only means something in a
// run started at login), the
// application filter's mode (only the listed applications, or all but them) under a heading that
// says what the choice means, an input to add an executable path or process name, the list with
// a remove button per entry ("No applications added" while it is empty), and "OK" at the end of
// the column, which stores everything and closes the page. Until "OK" nothing is stored: the back
// button (or Escape) leaves the stored choices as they were.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/spinner.h>
#include <gtkmm/switch.h>

#include <optional>
#include <string>
#include <vector>

#include "app/core/loop.h"
#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/providers/apps_filter_settings.h"
#include "app/providers/desktop_settings.h"
#include "app/providers/traffic_block_settings.h"
#include "app/ui/app_state.h"
#include "app/ui/kit/button_face.h"
#include "app/ui/kit/page.h"
#include "app/ui/settings/setting_switch.h"

namespace vorn::ui {

class AppFilterPage : public kit::Page {
  public:
    static constexpr int kOkButtonHeight = 48;

    // Without `desktop` the page has no desktop session switches.
    AppFilterPage(ScreenContext& context, AppsFilterSettings settings,
                  TrafficBlockSettings trafficBlock,
                  std::optional<DesktopSettings> desktop = std::nullopt);

    bool isLoading() const { return isLoading_; }
    bool isSaving() const { return isSaving_; }
    AppsFilterMode filterMode() const { return filterMode_; }
    const SelectedApps& selectedApps() const { return selectedApps_; }

    Gtk::Switch& blockTrafficSwitch() { return blockTrafficSwitch_; }
    Gtk::Switch& allowLocalNetworkSwitch() { return allowLocalNetworkSwitch_; }
    Gtk::Switch& startAtLoginSwitch() { return startAtLoginSwitch_; }
    Gtk::Switch& connectAtLoginSwitch() { return connectAtLoginSwitch_; }
    Gtk::RadioButton& allowChoice() { return allowChoice_; }
    Gtk::RadioButton& disallowChoice() { return disallowChoice_; }
    Gtk::Entry& pathInput() { return pathInput_; }
    Gtk::Button& addButton() { return addButton_; }
    Gtk::Button& okButton() { return okButton_; }
    // Shown instead of the list while nothing is listed.
    Gtk::Label& noAppsLabel() { return noApps_; }
    Gtk::Label& dnsModeLabel() { return dnsModeHint_; }
    // The remove button of a listed entry; null when the entry is not listed.
    Gtk::Button* removeButton(const std::string& entry);

  private:
    core::Task<void> _loadData();
    void _addPath();
    void removeApp(const std::string& entry);
    core::Task<void> _saveSettings();
    void showTexts();
    void showLocalNetworkChoice();
    void showConnectAtLoginChoice();
    void showDnsMode();
    void showApps();
    void showSaving();

    AppsFilterSettings settings_;
    TrafficBlockSettings trafficBlock_;
    std::optional<DesktopSettings> desktop_;
    // The switches that show an entry of the settings table, in the order they are stored.
    std::vector<SettingSwitch> boundSwitches_;
    bool isLoading_ = true;
    bool isSaving_ = false;
    AppsFilterMode filterMode_ = AppsFilterMode::allow;
    SelectedApps selectedApps_;

    Gtk::Box blockCard_{Gtk::ORIENTATION_VERTICAL, 12};
    Gtk::Label blockTrafficLabel_;
    Gtk::Label blockTrafficHint_;
    Gtk::Switch blockTrafficSwitch_;
    Gtk::Label allowLocalNetworkLabel_;
    Gtk::Label allowLocalNetworkHint_;
    Gtk::Box dnsModeRow_{Gtk::ORIENTATION_VERTICAL, 2};
    Gtk::Label dnsModeHeading_;
    Gtk::Label dnsModeHint_;
    Gtk::Switch allowLocalNetworkSwitch_;
    Gtk::Box desktopCard_{Gtk::ORIENTATION_VERTICAL, 12};
    Gtk::Label startAtLoginLabel_;
    Gtk::Label startAtLoginHint_;
    Gtk::Switch startAtLoginSwitch_;
    Gtk::Label connectAtLoginLabel_;
    Gtk::Label connectAtLoginHint_;
    Gtk::Switch connectAtLoginSwitch_;
    Gtk::Box modeCard_{Gtk::ORIENTATION_VERTICAL, 8};
    Gtk::Label modeHeading_;
    Gtk::Label modeExplanation_;
    Gtk::RadioButton allowChoice_;
    Gtk::RadioButton disallowChoice_;
    Gtk::Label inputLabel_;
    Gtk::Box inputRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Entry pathInput_;
    Gtk::Button addButton_;
    // One row per entry; a plain box, so that Tab goes from remove button to remove button.
    Gtk::Box appsList_{Gtk::ORIENTATION_VERTICAL, 0};
    Gtk::Label noApps_;
    Gtk::Button okButton_;
    Gtk::Box okFace_{Gtk::ORIENTATION_HORIZONTAL, kit::kIconLabelSpacing};
    Gtk::Label okLabel_;
    Gtk::Spinner okSpinner_;
    core::Subscription localeChanges_;
    // The session controller's setup status, which names the DNS mode; none in tests without it.
    std::shared_ptr<VpnProvider> vpn_;
    core::Subscription vpnChanges_;
    core::ScheduledCallPtr relist_;
    // Last: the load and the save end before the widgets they update.
    core::TaskScope scope_;
};

}  // namespace vorn::ui
