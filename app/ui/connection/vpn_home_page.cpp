/*
 * Assembles the main page and runs the work that starts from it: navigation, diagnostics, the
 * sign-in offer after start-up and logging out. The constructor wires the parts to the shared
 * state in the context, and refresh() then follows sign-in, language and drawer folding. Longer
 * work runs as coroutines spawned in scope_, with member flags and pointers stopping a second copy
 * of the same task where that matters. The sign-in offer waits for both the first frame and the
 * end of start-up, while fitTo() adapts the spacing whenever the page is allocated.
 */
#include "app/ui/connection/vpn_home_page.h"

#include <glibmm/fileutils.h>
#include <glibmm/miscutils.h>
#include <gtkmm/clipboard.h>

#include "app/core/completion.h"
#include "app/core/settings.h"
#include "app/core/task_scope.h"
#include "app/core/waits.h"
#include "app/providers/auth_provider.h"
#include "app/providers/device_usage_provider.h"
#include "app/providers/diagnostics_report.h"
#include "app/providers/startup_sequence.h"
#include "app/providers/vpn_provider.h"
#include "app/theme/theme_controller.h"
#include "app/ui/account/account_page.h"
#include "app/ui/admin/admin_home_page.h"
#include "app/ui/connection/about_dialog.h"
#include "app/ui/connection/shortcuts_window.h"
#include "app/ui/kit/modal_dialog.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/texts.h"
#include "app/ui/kit/width_cap.h"
#include "app/ui/kit/window_shown.h"
#include "app/ui/servers/servers_page.h"
#include "app/ui/settings/settings_page.h"
#include "app/ui/signin/sign_in_page.h"
#include "app/ui/startup/app_shell.h"

namespace vorn::ui {
namespace {

constexpr int kGap = 16;
constexpr int kCompactGap = 8;
constexpr int kGapAboveTraffic = 8;
constexpr int kCompactGapAboveTraffic = 4;
constexpr int kCompactBelowHeight = 700;
constexpr int kSideMargin = 16;
constexpr int kCompactSideMargin = 8;
constexpr int kCompactBelowWidth = 420;
constexpr int kScrollBarShownFromWidth = 700;

}  // namespace

// drawerEntries() and subscriptionOpener() read context_ while the members are still being built,
// so context_ has to be initialised before panel_ and powerButton_. The callbacks given to the
// title bar may name drawer_, which is built later, because they run only on a click.
VpnHomePage::VpnHomePage(ScreenContext& context)
    : kit::Page(context.navigation, kit::kFormWidth, Back::none),
      context_(context),
      panel_(drawerEntries()),
      titleBar_(
          *this, [this] { drawer_.open(); }, [this] { openSettings(); }, menuActions()),
      setupBanner_(*context.state.vpn),
      connectionTime_(*context.state.vpn),
      powerButton_(*context.state.vpn, *context.state.auth, context.snackBar, subscriptionOpener()),
      sessionStatus_(*context.state.vpn),
      trafficBlockedNotice_(*context.state.vpn, context.snackBar),
      serverSelector_(*context.state.vpn, [this] { scope_.spawn(_openServersPage()); }),
      speedInfo_(*context.state.deviceUsage),
      busyOverlay_(*context.state.vpn, powerButton_),
      drawer_(addDrawer(panel_, true)) {
    Gtk::Box& column = content();
    // The roomy layout until the first allocation says otherwise, so a large window never
    // shows a first frame without gaps.
    column.set_spacing(kGap);
    serverAndTraffic_.set_spacing(kGapAboveTraffic);
    column.set_margin_top(kGap);
    column.set_margin_bottom(kGap);
    column.set_margin_start(kSideMargin);
    column.set_margin_end(kSideMargin);
    column.pack_start(connectionTime_, false, false);
    powerArea_.set_halign(Gtk::ALIGN_CENTER);
    powerArea_.get_style_context()->add_class("power-area");
    powerArea_.add(powerButton_);
    // The busy layer shares an overlay with the power button alone, so it covers that button and
    // leaves the rest of the page usable.
    powerArea_.add_overlay(busyOverlay_);
    column.pack_start(powerArea_, false, false);
    column.pack_start(sessionStatus_, false, false);
    column.pack_start(trafficBlockedNotice_, false, false);
    serverAndTraffic_.pack_start(serverSelector_, false, false);
    serverAndTraffic_.pack_start(speedInfo_, false, false);
    column.pack_start(serverAndTraffic_, false, false);
    column.pack_start(premiumButton_, false, false);
    underTitleBar().pack_start(setupBanner_, false, false);
    // The final size is known only at allocation, so the compact layout is chosen there and not in
    // this constructor.
    signal_size_allocate().connect(
        [this](Gtk::Allocation& space) { fitTo(space.get_width(), space.get_height()); });

    refresh();
    authChanges_ = context_.state.auth->addListener([this] { refresh(); });
    localeChanges_ = theme::ThemeController::instance().locale().addListener([this] {
        refresh();
        installShortcuts();
    });
    // During construction the page is in no window yet, so the shortcuts can be installed only
    // once it has been placed in one.
    signal_hierarchy_changed().connect([this](Gtk::Widget*) { installShortcuts(); });
    startupChanges_ = context_.state.startup->addListener([this] { startOnceReady(); });
    // Folding decides whether the title bar needs its drawer button, which refresh() works out.
    drawer_.onFoldChanged([this] { refresh(); });
    show_all();
    scope_.spawn(_afterFirstFrame());
}

// Each entry carries the audience it is meant for; the panel is told who is signed in by
// refresh(). The order here is the order in which the entries are handed over.
std::vector<DrawerEntry> VpnHomePage::drawerEntries() {
    using Audience = DrawerEntry::Audience;
    std::vector<DrawerEntry> entries{
        {"avatar-default-symbolic", l10n::TextKey::account, Audience::signedIn,
         [this] { context_.navigation.push(std::make_unique<account::AccountPage>(context_)); }},
        {"system-users-symbolic", l10n::TextKey::adminPanel, Audience::administrator,
         [this] { context_.navigation.push(std::make_unique<AdminHomePage>(context_)); }},
    };
    // The subscription screen is optional in the context: without a factory for it the entry is
    // left out, so its callback never calls an empty function.
    if (context_.subscriptionScreen) {
        entries.push_back({"starred-symbolic", l10n::TextKey::subscriptionLabel, Audience::signedIn,
                           [this] { context_.navigation.push(context_.subscriptionScreen()); }});
    }
    entries.push_back(
        {"emblem-system-symbolic", l10n::TextKey::settings, Audience::signedIn, [this] {
             drawer_.close();
             openSettings();
         }});
    entries.push_back({"system-log-out-symbolic", l10n::TextKey::logout, Audience::signedIn,
                       [this] { scope_.spawn(_logout()); }});
    // Over the open drawer, which is still open when the user comes back.
    entries.push_back({"go-next-symbolic", l10n::TextKey::logIn, Audience::signedOut, [this] {
                           context_.navigation.push(std::make_unique<SignInPage>(context_));
                       }});
    return entries;
}

HomeTitleBar::MenuActions VpnHomePage::menuActions() {
    return {
        [this] { scope_.spawn(_copyDiagnostics()); },
        [this] { scope_.spawn(_saveDiagnostics()); },
        [this] { showShortcutsWindow(*this); },
        [this] { showAbout(); },
    };
}

core::Task<void> VpnHomePage::_copyDiagnostics() {
    // The report is gathered asynchronously, so the clipboard is changed and the message shown
    // only once it is complete.
    const std::string report = co_await collectDiagnostics(*context_.state.vpn);
    Gtk::Clipboard::get()->set_text(report);
    context_.snackBar.showMessage(kit::texts().diagnosticsCopied());
}

core::Task<void> VpnHomePage::_saveDiagnostics() {
    // A chooser that still exists means a save dialog is open, so a second request ends here
    // instead of opening another.
    if (saveChooser_) {
        co_return;
    }
    const auto& texts = kit::texts();
    auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    saveChooser_ = Gtk::FileChooserNative::create(
        texts.saveDiagnostics(), Gtk::FILE_CHOOSER_ACTION_SAVE, texts.save(), texts.cancel());
    if (window != nullptr) {
        saveChooser_->set_transient_for(*window);
    }
    saveChooser_->set_modal(true);
    saveChooser_->set_do_overwrite_confirmation(true);
    saveChooser_->set_current_folder(Glib::get_home_dir());
    saveChooser_->set_current_name("vorn-vpn-diagnostics.txt");
    // Turns the dialog's response signal into something to await: the handler completes it with
    // the response code and the coroutine goes on from there.
    core::Completion<int> answered;
    saveChooser_->signal_response().connect(
        [answered](int response) { answered.complete(response); });
    saveChooser_->show();
    const int response = co_await answered;
    // The path has to be read before the chooser is released. Releasing it right away also lets
    // the user start another save while this report is still being collected.
    const std::string path = saveChooser_->get_filename();
    saveChooser_.reset();
    if (response != Gtk::RESPONSE_ACCEPT || path.empty()) {
        co_return;
    }
    // Collected only after a file was chosen, so a cancelled dialog costs no diagnostics run.
    const std::string report = co_await collectDiagnostics(*context_.state.vpn);
    try {
        Glib::file_set_contents(path, report);
        context_.snackBar.showMessage(texts.diagnosticsSaved());
    } catch (const Glib::Error&) {
        context_.snackBar.showMessage(texts.diagnosticsNotSaved());
    }
}

void VpnHomePage::showAbout() {
    // The member keeps hold of the dialog after this method returns; opening it again replaces the
    // one held.
    about_ = makeAboutDialog(*this);
    about_->present();
}

void VpnHomePage::installShortcuts() {
    // Does nothing while the page is outside an application window, which is the case when the
    // hierarchy signal reports its removal.
    if (auto* window = dynamic_cast<Gtk::ApplicationWindow*>(get_toplevel())) {
        installShortcutsWindow(*window);
    }
}

void VpnHomePage::openSettings() {
    context_.navigation.push(std::make_unique<SettingsPage>(context_));
}

// Returns an empty function when there is no subscription screen, so the power button receives no
// opener instead of one that would fail when called.
std::function<void()> VpnHomePage::subscriptionOpener() {
    if (!context_.subscriptionScreen) {
        return nullptr;
    }
    return [this] { context_.navigation.push(context_.subscriptionScreen()); };
}

core::Task<void> VpnHomePage::_openServersPage() {
    // A second click while the servers page is on the stack would push it twice. The flag is set
    // before the first suspension and cleared once the page is gone, so it covers the whole time
    // the page exists.
    if (serversPageOpen_) {
        co_return;
    }
    serversPageOpen_ = true;
    std::unique_ptr<Gtk::Widget> page = std::make_unique<ServersPage>(context_);
    co_await context_.navigation.pushAndWaitUntilGone(std::move(page));
    serversPageOpen_ = false;
}

core::Task<void> VpnHomePage::_afterFirstFrame() {
    // Waiting one frame lets the window draw before start-up work may open a dialog over it.
    co_await core::nextFrame();
    firstFrameShown_ = true;
    startOnceReady();
}

// The page starts from what the app's start-up left: the access-code offer to someone who is not
// signed in, in a window that is already drawn.
void VpnHomePage::startOnceReady() {
    // Called both after the first frame and at each start-up change, in either order: whichever
    // comes last finds all conditions met. If start-up finishes first, that call returns because
    // no frame was shown, and the call from _afterFirstFrame() goes through.
    if (started_ || !firstFrameShown_ || !context_.state.startup->finished()) {
        return;
    }
    // Set before anything else runs, so a later start-up notification can't offer the dialog a
    // second time.
    started_ = true;
    refresh();
    scope_.spawn(_showCodeLoginDialogIfNeeded());
}

core::Task<void> VpnHomePage::_showCodeLoginDialogIfNeeded() {
    AuthProvider& auth = *context_.state.auth;
    if (auth.isAuthenticated()) {
        co_return;
    }
    const bool offer = co_await auth.shouldShowCodePrompt();
    if (!offer) {
        co_return;
    }
    // Started hidden, the window may not be up yet: the offer waits until the user sees it.
    co_await kit::windowShown(*this);
    codeDialog_ = std::make_unique<CodeLoginDialog>(auth, core::appSettings().telegramUrl);
    kit::makeModalFor(*codeDialog_, *this);
    // Suspends until the dialog is answered. The dialog lives in a member meanwhile and is
    // destroyed before the result is acted on, so the message appears with no dialog left over the
    // page.
    const bool signedIn = co_await codeDialog_->run();
    codeDialog_.reset();
    if (!signedIn) {
        co_return;
    }
    std::optional<User> user = auth.user();
    // The VPN provider is given the new user before the success message and the refresh, so both
    // come after it has finished the update.
    co_await context_.state.vpn->updateCurrentUser(std::move(user));
    context_.snackBar.showMessage(kit::texts().loggedInSuccessfully());
    refresh();
}

core::Task<void> VpnHomePage::_logout() {
    // Sign-out has to finish first, since the root built next reads the session and would
    // otherwise still find the old one.
    co_await context_.state.auth->signout();
    // A new root reads the session anew; this page goes with the old one.
    context_.navigation.replace(AppShell::makeRoot(context_));
}

void VpnHomePage::refresh() {
    const AuthProvider& auth = *context_.state.auth;
    // user() may be empty, so it is tested before isAdmin is read; no user counts as no
    // administrator.
    panel_.refresh(auth.isAuthenticated(), auth.user() && auth.user()->isAdmin);
    // A drawer without entries would open onto nothing: its button waits until there are some.
    // A sidebar needs no button.
    titleBar_.drawerButton().set_visible(panel_.hasEntries() && drawer_.folded());
    // An open drawer can lose its entries when the sign-in state changes, and is closed then.
    if (!panel_.hasEntries()) {
        drawer_.close();
    }
}

// Height picks the vertical gaps and width the side margins, separately. At 699 high the gap is 8,
// with 4 above the traffic cards; at 700 they are 16 and 8. At 419 wide the margins are 8, at 420
// they are 16.
void VpnHomePage::fitTo(int width, int height) {
    const int gap = height < kCompactBelowHeight ? kCompactGap : kGap;
    const int margin = width < kCompactBelowWidth ? kCompactSideMargin : kSideMargin;
    Gtk::Box& column = content();
    // Runs inside an allocation, and each setter can ask for a new layout, so values change only
    // when they differ. The spacing stands for the other vertical values too, so the constructor
    // and this block must keep them in step.
    if (column.get_spacing() != gap) {
        column.set_spacing(gap);
        serverAndTraffic_.set_spacing(gap == kGap ? kGapAboveTraffic : kCompactGapAboveTraffic);
        column.set_margin_top(gap);
        column.set_margin_bottom(gap);
    }
    if (column.get_margin_start() != margin) {
        column.set_margin_start(margin);
        column.set_margin_end(margin);
    }
    const bool scrollBarShown = width >= kScrollBarShownFromWidth;
    // Overlay scrolling is the opposite of a bar that stays visible, so equal values mean a switch
    // is due: at 800 wide with overlay scrolling on, both are true and it is turned off.
    if (scroller().get_overlay_scrolling() == scrollBarShown) {
        scroller().set_overlay_scrolling(!scrollBarShown);
    }
}

}  // namespace vorn::ui
