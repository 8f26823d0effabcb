/*
 * Shows the admin console to administrators and a refusal to others. refresh() picks between the
 * two, first from the constructor and then whenever the auth provider reports a change, and
 * clearBody() takes the old view down first. The console is a stack of five empty scrolled holders
 * with a switcher bar; showSelectedTab() fills the holder in front with a newly made page and
 * empties the others. Pages therefore load their data anew each time their tab is chosen.
 */
#include "app/ui/admin/admin_home_page.h"

#include <gdk/gdkkeysyms.h>
#include <handy.h>

#include "app/providers/auth_provider.h"
#include "app/ui/admin/admin_audit_logs_page.h"
#include "app/ui/admin/admin_devices_page.h"
#include "app/ui/admin/admin_plans_page.h"
#include "app/ui/admin/admin_servers_page.h"
#include "app/ui/admin/admin_users_page.h"
#include "app/ui/kit/icon_button_name.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/texts.h"
#include "app/ui/kit/width_cap.h"

#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace vorn::ui {
namespace {

constexpr int kMaximumContentWidth = 900;

struct TabFace {
    const char* name;
    // The title bar's title is English in every language.
    const char* englishTitle;
    const char* icon;
};

// The position in this table is the tab's index throughout: switcherLabel(), makeTabPage(),
// holders_ and the values of Tab cast in selectTab() must keep the same order.
constexpr std::array<TabFace, 5> kTabs{{
    {"plans", "Plans", "view-list-symbolic"},
    {"servers", "Servers", "network-server-symbolic"},
    {"users", "Users", "system-users-symbolic"},
    {"devices", "Devices", "computer-symbolic"},
    {"audit", "Audit Logs", "document-open-recent-symbolic"},
}};

std::string switcherLabel(std::size_t index) {
    const auto& texts = kit::texts();
    switch (index) {
        case 0:
            return texts.plansTab();
        case 1:
            return texts.serversLabel();
        case 2:
            return texts.usersTab();
        case 3:
            return texts.devicesLabel();
        default:
            return texts.auditTab();
    }
}

// The caller owns the page. Building it also starts its work, as the devices and audit pages load
// from their constructors, so a page is made only when its tab is shown.
std::unique_ptr<Gtk::Widget> makeTabPage(std::size_t index, ScreenContext& context) {
    switch (index) {
        case 0:
            return std::make_unique<AdminPlansPage>(context);
        case 1:
            return std::make_unique<AdminServersPage>(context);
        case 2:
            return std::make_unique<AdminUsersPage>(context);
        case 3:
            return std::make_unique<AdminDevicesPage>(context);
        default:
            return std::make_unique<AdminAuditLogsPage>(context);
    }
}

// The user is tested before it is dereferenced, since it may be absent.
bool isAdministrator(const AuthProvider& auth) {
    return auth.isAuthenticated() && auth.user() && auth.user()->isAdmin;
}

}  // namespace

AdminHomePage::AdminHomePage(ScreenContext& context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context) {
    back_.set_image_from_icon_name("go-previous-symbolic");
    kit::nameIconButton(back_, kit::texts().back());
    back_.signal_clicked().connect([this] {
        if (context_.navigation != nullptr) {
            context_.navigation->pop();
        }
    });
    titleBar_.pack_start(back_);
    pack_start(titleBar_, false, false);
    pack_start(body_, true, true);
    // The final false connects this ahead of the default handler. Returning true ends the handling
    // of Escape; other keys, and Escape without a navigation stack, go on as usual.
    signal_key_press_event().connect(
        [this](GdkEventKey* event) {
            if (event->keyval == GDK_KEY_Escape && context_.navigation != nullptr) {
                context_.navigation->pop();
                return true;
            }
            return false;
        },
        false);
    refresh();
    authChanges_ = context_.state.auth->addListener([this] { refresh(); });
    show_all();
}

// The switcher bar goes before the stack it follows.
AdminHomePage::~AdminHomePage() {
    clearBody();
}

void AdminHomePage::refresh() {
    const bool admin = isAdministrator(*context_.state.auth);
    // A change that leaves the administrator status alone must not rebuild the body, which would
    // throw away the open tab and its page. built_ lets the very first call through, when there is
    // no earlier view to compare with.
    if (built_ && admin == showingConsole_) {
        return;
    }
    built_ = true;
    showingConsole_ = admin;
    clearBody();
    if (admin) {
        showConsole();
    } else {
        showAccessDenied();
    }
}

// Also runs before the first build, when there is nothing to remove. The stack belongs to tabs_,
// so taking it out of body_ does not delete it; the reset after the loop does. The borrowed
// pointers to the page, holders and bar are cleared along with their widgets.
void AdminHomePage::clearBody() {
    currentPage_ = nullptr;
    for (Gtk::Widget* child : body_.get_children()) {
        body_.remove(*child);
    }
    tabs_.reset();
    holders_.fill(nullptr);
    switcherBar_ = nullptr;
}

void AdminHomePage::showAccessDenied() {
    titleBar_.set_title(kit::texts().adminTitle());
    auto* denied = Gtk::manage(new Gtk::Label(kit::texts().accessDenied()));
    denied->set_valign(Gtk::ALIGN_CENTER);
    denied->set_halign(Gtk::ALIGN_CENTER);
    body_.pack_start(*denied, true, true);
    denied->show();
}

void AdminHomePage::showConsole() {
    tabs_ = std::make_unique<Gtk::Stack>();
    tabs_->set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
    for (std::size_t index = 0; index < kTabs.size(); ++index) {
        auto* holder = Gtk::manage(new Gtk::ScrolledWindow());
        holder->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
        holders_[index] = holder;
        tabs_->add(*holder, kTabs[index].name, switcherLabel(index));
        // The switcher bar takes its icons from this child property of the stack.
        tabs_->child_property_icon_name(*holder).set_value(kTabs[index].icon);
    }
    // libhandy has a C interface, so the bar is made and set up through it and then wrapped as a
    // managed widget that body_ owns.
    GtkWidget* bar = hdy_view_switcher_bar_new();
    hdy_view_switcher_bar_set_stack(HDY_VIEW_SWITCHER_BAR(bar), tabs_->gobj());
    // The bar stays hidden until it is told to reveal itself.
    hdy_view_switcher_bar_set_reveal(HDY_VIEW_SWITCHER_BAR(bar), TRUE);
    switcherBar_ = Gtk::manage(Glib::wrap(bar));
    body_.pack_start(*tabs_, true, true);
    body_.pack_start(*switcherBar_, false, false);
    tabs_->property_visible_child().signal_changed().connect([this] { showSelectedTab(); });
    body_.show_all();
    tabs_->set_visible_child(*holders_[0]);
    // Called directly too, because choosing a tab that is already in front sends no signal. If the
    // signal has filled the tab by now, the check at the top of showSelectedTab() makes this call
    // do nothing.
    showSelectedTab();
}

// Does nothing while access is denied, when there is no stack. Otherwise the change of the visible
// child leads to showSelectedTab().
void AdminHomePage::selectTab(Tab tab) {
    if (tabs_) {
        tabs_->set_visible_child(*holders_[static_cast<std::size_t>(tab)]);
    }
}

void AdminHomePage::showSelectedTab() {
    Gtk::Widget* selected = tabs_->get_visible_child();
    if (currentPage_ != nullptr && selected != nullptr &&
        dynamic_cast<Gtk::ScrolledWindow*>(selected)->get_child() != nullptr) {
        // Shown already: the stack reports its first child as well as a later choice.
        return;
    }
    // Cleared before the loop removes the old page, so the pointer does not outlast it.
    currentPage_ = nullptr;
    for (std::size_t index = 0; index < holders_.size(); ++index) {
        Gtk::ScrolledWindow& holder = *holders_[index];
        // A tab's page lives only while the tab is shown.
        if (holder.get_child() != nullptr) {
            // The page was handed to its container as a managed widget, so taking it out lets it
            // go; coming back to the tab builds a new one.
            holder.remove();
        }
        if (tabs_->get_visible_child() != &holder) {
            continue;
        }
        titleBar_.set_title(std::string("Admin - ") + kTabs[index].englishTitle);
        std::unique_ptr<Gtk::Widget> page = makeTabPage(index, context_);
        page->set_margin_top(12);
        page->set_margin_bottom(12);
        page->set_margin_start(12);
        page->set_margin_end(12);
        // Taken before release() gives up ownership; from then on currentPage_ only borrows the
        // page.
        currentPage_ = page.get();
        holder.add(kit::capWidth(*Gtk::manage(page.release()), kMaximumContentWidth));
        holder.show_all();
    }
}

}  // namespace vorn::ui
