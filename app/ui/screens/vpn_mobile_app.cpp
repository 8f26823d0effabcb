/*
 * Assembles the shell and the ScreenContext through which the pages reach the stack, the snack bar
 * and the screen factories. The root is made before the context is filled, which works because
 * makeRoot's lambdas hold the context by reference and read it when the main page is built. The
 * context must therefore outlive each root made from it.
 */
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
    get_style_context()->add_class("app-page");
    add(navigation_);
    add_overlay(snackBar_);
    navigation_.show();
    snackBar_.show();
}

bool VpnMobileApp::on_draw(const Cairo::RefPtr<Cairo::Context>& cairo) {
    // The background is painted before the base class draws the children, which would otherwise be
    // covered by it.
    get_style_context()->render_background(cairo, 0, 0, get_allocated_width(),
                                           get_allocated_height());
    return Gtk::Overlay::on_draw(cairo);
}

}  // namespace vorn::ui
