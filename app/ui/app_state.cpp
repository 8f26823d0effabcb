#include "app/ui/app_state.h"

#include <utility>

#include "app/providers/api_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/device_usage_provider.h"
#include "app/providers/startup_sequence.h"
#include "app/providers/subscription_history_provider.h"
#include "app/providers/user_usage_provider.h"
#include "app/providers/vpn_provider.h"
#include "app/theme/theme_controller.h"

namespace vorn::ui {

std::unique_ptr<AppState> AppState::create() {
    auto state = std::make_unique<AppState>();
    state->auth = std::make_shared<AuthProvider>();
    state->vpn = std::make_shared<VpnProvider>();
    state->api = std::make_shared<ApiProvider>();
    state->deviceUsage = std::make_shared<DeviceUsageProvider>();
    state->userUsage = std::make_shared<UserUsageProvider>();
    state->subscriptionHistory = std::make_shared<SubscriptionHistoryProvider>();
    state->startup = makeStartupSequence(*state);
    return state;
}

std::shared_ptr<StartupSequence> makeStartupSequence(const AppState& state) {
    StartupDependencies dependencies;
    dependencies.loadTheme = [] { return theme::ThemeController::instance().loadTheme(); };
    return std::make_shared<StartupSequence>(*state.auth, *state.vpn, state.deviceUsage,
                                             std::move(dependencies));
}

}  // namespace vorn::ui
