#include "app/ui/screens/vpn_mobile_app.h"

#include "app/ui/account/subscription_screen.h"
#include "app/ui/kit/build_failure_surface.h"
#include "app/ui/screens/sign_in_page.h"
#include "app/ui/screens/vpn_home_page.h"

namespace vorn::ui {

std::unique_ptr<RootDecider> VpnMobileApp::makeRoot(ScreenContext& context) {
    return std::make_unique<RootDecider>(context.state, [&context] {
        return kit::buildOrReplace([&context] { return std::make_unique<VpnHomePage>(context); });
    });
}

VpnMobileApp::VpnMobileApp(AppState& state) : context_{state}, navigation_(makeRoot(context_)) {
    context_.navigation = &navigation_;
    context_.snackBar = &snackBar_;
    context_.subscriptionScreen = [this]() -> std::unique_ptr<Gtk::Widget> {
        return kit::buildOrReplace(
            [this] { return std::make_unique<account::SubscriptionScreen>(context_); });
    };
    context_.signInScreen = [this]() -> std::unique_ptr<Gtk::Widget> {
        return std::make_unique<SignInPage>(context_);
    };
    add(navigation_);
    add_overlay(snackBar_);
    navigation_.show();
    snackBar_.show();
}

}  // namespace vorn::ui
