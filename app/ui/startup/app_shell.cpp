#include "app/ui/startup/app_shell.h"

#include "app/providers/startup_sequence.h"
#include "app/ui/account/subscription_screen.h"
#include "app/ui/connection/vpn_home_page.h"
#include "app/ui/kit/build_failure_surface.h"
#include "app/ui/signin/sign_in_page.h"

namespace vorn::ui {

std::unique_ptr<RootDecider> AppShell::makeRoot(ScreenContext& context) {
    return std::make_unique<RootDecider>(context.state, [&context] {
        return kit::buildOrReplace([&context] { return std::make_unique<VpnHomePage>(context); });
    });
}

// Complete before the root is made: once the session has been read, a new root makes the main
// page at once, and the page reads the context's factories when it is made. The page stack is
// made after the context, so nothing reaches it before the root has been made.
ScreenContext AppShell::shellContext(AppState& state) {
    ScreenContext context{state, navigation_, snackBar_};
    context.subscriptionScreen = [this]() -> std::unique_ptr<Gtk::Widget> {
        return kit::buildOrReplace(
            [this] { return std::make_unique<account::SubscriptionScreen>(context_); });
    };
    context.signInScreen = [this]() -> std::unique_ptr<Gtk::Widget> {
        return std::make_unique<SignInPage>(context_);
    };
    return context;
}

AppShell::AppShell(AppState& state)
    : context_(shellContext(state)), navigation_(makeRoot(context_)) {
    get_style_context()->add_class("app-page");
    add(navigation_);
    add_overlay(snackBar_);
    navigation_.show();
    snackBar_.show();
    // Before the first frame, so that it shows the stored theme and language.
    state.startup->start();
}

bool AppShell::on_draw(const Cairo::RefPtr<Cairo::Context>& cairo) {
    get_style_context()->render_background(cairo, 0, 0, get_allocated_width(),
                                           get_allocated_height());
    return Gtk::Overlay::on_draw(cairo);
}

}  // namespace vorn::ui
