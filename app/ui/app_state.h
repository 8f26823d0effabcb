#pragma once

// The app-wide state objects, made once at start-up and provided to every screen for the whole
// run, and what a screen reaches of the window's shell: the page stack and the snack bar.
#include <functional>
#include <memory>

namespace vorn {
class ApiProvider;
class AuthProvider;
class DeviceUsageProvider;
class StartupSequence;
class SubscriptionHistoryProvider;
class UserUsageProvider;
class VpnProvider;
}  // namespace vorn

namespace Gtk {
class Widget;
}  // namespace Gtk

namespace vorn::ui::kit {
class NavigationStack;
class SnackBar;
}  // namespace vorn::ui::kit

namespace vorn::ui {

struct AppState {
    std::shared_ptr<AuthProvider> auth;
    std::shared_ptr<VpnProvider> vpn;
    std::shared_ptr<ApiProvider> api;
    // Shared with the session controller, which tells it when a traffic session begins and ends.
    std::shared_ptr<DeviceUsageProvider> deviceUsage;
    std::shared_ptr<UserUsageProvider> userUsage;
    std::shared_ptr<SubscriptionHistoryProvider> subscriptionHistory;
    // The start-up over the objects above, which the shell starts once; the screens observe it.
    std::shared_ptr<StartupSequence> startup;

    // In their order: sign-in, the session controller, data loading, device traffic, account
    // traffic, subscription history, then the start-up.
    static std::unique_ptr<AppState> create();
};

// A start-up sequence over `state`'s objects that loads the stored theme and language first; a
// second one stands for the next start of the app.
std::shared_ptr<StartupSequence> makeStartupSequence(const AppState& state);

// Handed to every screen: the shell's page stack and snack bar, which outlive every screen.
struct ScreenContext {
    ScreenContext(AppState& appState, kit::NavigationStack& pages, kit::SnackBar& messages)
        : state(appState), navigation(pages), snackBar(messages) {}

    AppState& state;
    kit::NavigationStack& navigation;
    kit::SnackBar& snackBar;
    // Makes the subscription screen, for the controls that lead there (a plan refusal's
    // "Subscribe", "Upgrade"). Empty while the app has no such screen; those controls are then
    // absent, so nothing is offered that does nothing when pressed.
    std::function<std::unique_ptr<Gtk::Widget>()> subscriptionScreen;
    // Makes the sign-in page, for the controls that send a signed-out user there ("Go to Sign
    // In"); empty, and those controls absent, while the app has no such page.
    std::function<std::unique_ptr<Gtk::Widget>()> signInScreen;
};

}  // namespace vorn::ui
