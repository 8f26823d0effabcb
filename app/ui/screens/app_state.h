#pragma once

// The app-wide state objects, made once at start-up and provided to every screen for the whole
// run, and what a screen reaches of the window's shell: the page stack and the snack bar.
#include <memory>

namespace vorn {
class ApiProvider;
class AuthProvider;
class DeviceUsageProvider;
class VpnProvider;
}  // namespace vorn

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

    // In their order: sign-in, the session controller, data loading, device traffic.
    static std::unique_ptr<AppState> create();
};

// Handed to every screen. The shell fills in its two parts as soon as it has made them.
struct ScreenContext {
    AppState& state;
    kit::NavigationStack* navigation = nullptr;
    kit::SnackBar* snackBar = nullptr;
};

}  // namespace vorn::ui
