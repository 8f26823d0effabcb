/*
 * Makes the whole set of providers in one place, each held by a shared_ptr so that others can
 * share its ownership. create() fills every pointer, which lets AppInitializer::initialize()
 * dereference the ones it needs without a null check.
 */
#include "app/ui/screens/app_state.h"

#include "app/providers/api_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/device_usage_provider.h"
#include "app/providers/subscription_history_provider.h"
#include "app/providers/user_usage_provider.h"
#include "app/providers/vpn_provider.h"

namespace vorn::ui {

std::unique_ptr<AppState> AppState::create() {
    auto state = std::make_unique<AppState>();
    state->auth = std::make_shared<AuthProvider>();
    state->vpn = std::make_shared<VpnProvider>();
    state->api = std::make_shared<ApiProvider>();
    state->deviceUsage = std::make_shared<DeviceUsageProvider>();
    state->userUsage = std::make_shared<UserUsageProvider>();
    state->subscriptionHistory = std::make_shared<SubscriptionHistoryProvider>();
    return state;
}

}  // namespace vorn::ui
