#include "app/ui/admin/admin_home_page.h"

#include <handy.h>

#include "app/providers/auth_provider.h"
#include "app/ui/admin/admin_audit_logs_page.h"
#include "app/ui/admin/admin_devices_page.h"
#include "app/ui/admin/admin_plans_page.h"
#include "app/ui/admin/admin_servers_page.h"
#include "app/ui/admin/admin_users_page.h"
#include "app/ui/kit/texts.h"
#include "app/ui/kit/width_cap.h"

#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace vorn::ui {
namespace {

constexpr int kPageMargin = 12;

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

// The bottom bar shows the destinations whenever the title bar's switcher does not fit.
void revealBarWhenSqueezed(GObject* squeezer, GParamSpec*, gpointer bar) {
    GtkWidget* shown = hdy_squeezer_get_visible_child(HDY_SQUEEZER(squeezer));
    hdy_view_switcher_bar_set_reveal(HDY_VIEW_SWITCHER_BAR(bar), !HDY_IS_VIEW_SWITCHER(shown));
}

}  // namespace

AdminHomePage::AdminHomePage(ScreenContext& context)
    : kit::Page(context.navigation, kit::kListWidth), context_(context) {
    Gtk::Box& column = content();
    column.set_margin_top(kPageMargin);
    column.set_margin_bottom(kPageMargin);
    column.set_margin_start(kPageMargin);
    column.set_margin_end(kPageMargin);
    addFooter(footer_);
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

void AdminHomePage::clearBody() {
    currentPage_ = nullptr;
    if (titleSwitcher_ != nullptr) {
        // A squeezer that loses its children changes its visible child: the bar, which goes
        // too, must not hear of it.
        g_signal_handlers_disconnect_matched(
            titleSwitcher_->gobj(), G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
            reinterpret_cast<gpointer>(&revealBarWhenSqueezed), nullptr);
        // The switchers stop following the stack before they go: a switcher gone keeps its
        // handlers on the stack, which the stack's own end would call.
        for (Gtk::Widget* child : dynamic_cast<Gtk::Container&>(*titleSwitcher_).get_children()) {
            if (HDY_IS_VIEW_SWITCHER(child->gobj())) {
                hdy_view_switcher_set_stack(HDY_VIEW_SWITCHER(child->gobj()), nullptr);
            }
        }
        titleBar().remove(*titleSwitcher_);
        delete titleSwitcher_;
        titleSwitcher_ = nullptr;
    }
    if (switcherBar_ != nullptr) {
        hdy_view_switcher_bar_set_stack(HDY_VIEW_SWITCHER_BAR(switcherBar_->gobj()), nullptr);
        footer_.remove(*switcherBar_);
        delete switcherBar_;
        switcherBar_ = nullptr;
    }
    if (tabs_) {
        content().remove(*tabs_);
        tabs_.reset();
    }
    holders_.fill(nullptr);
}

void AdminHomePage::showAccessDenied() {
    const auto& texts = kit::texts();
    setTitle(texts.adminTitle());
    kit::StatusPage& denied = emptyState("system-lock-screen-symbolic");
    denied.setTitle(texts.accessDenied());
    // The way out is where the eye already is, not only in the title bar's corner.
    if (goBack_ == nullptr) {
        goBack_ = Gtk::manage(new Gtk::Button());
        goBack_->get_style_context()->add_class("suggested-action");
        goBack_->signal_clicked().connect([this] { activateBack(); });
        denied.setChild(*goBack_);
    }
    goBack_->set_label(texts.back());
    showState(State::empty);
}

void AdminHomePage::showConsole() {
    showState(State::content);
    tabs_ = std::make_unique<Gtk::Stack>();
    tabs_->set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
    // Only the shown tab has a page: the column is as high as that page.
    tabs_->set_vhomogeneous(false);
    for (std::size_t index = 0; index < kTabs.size(); ++index) {
        auto* holder = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
        holders_[index] = holder;
        tabs_->add(*holder, kTabs[index].name, switcherLabel(index));
        tabs_->child_property_icon_name(*holder).set_value(kTabs[index].icon);
    }
    // The destinations sit in the title bar while the window has room for them there, and in
    // the bar at the bottom only on a narrow window: the squeezer shows the switcher while it
    // fits and its empty second child once it does not.
    GtkWidget* switcher = hdy_view_switcher_new();
    hdy_view_switcher_set_policy(HDY_VIEW_SWITCHER(switcher), HDY_VIEW_SWITCHER_POLICY_WIDE);
    hdy_view_switcher_set_stack(HDY_VIEW_SWITCHER(switcher), tabs_->gobj());
    GtkWidget* squeezer = hdy_squeezer_new();
    gtk_container_add(GTK_CONTAINER(squeezer), switcher);
    gtk_container_add(GTK_CONTAINER(squeezer), gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    titleSwitcher_ = Gtk::manage(Glib::wrap(squeezer));
    addTrailing(*titleSwitcher_);
    GtkWidget* bar = hdy_view_switcher_bar_new();
    hdy_view_switcher_bar_set_stack(HDY_VIEW_SWITCHER_BAR(bar), tabs_->gobj());
    switcherBar_ = Gtk::manage(Glib::wrap(bar));
    g_signal_connect(squeezer, "notify::visible-child", G_CALLBACK(revealBarWhenSqueezed), bar);
    content().pack_start(*tabs_, true, true);
    footer_.pack_start(*switcherBar_, false, false);
    tabs_->property_visible_child().signal_changed().connect([this] { showSelectedTab(); });
    content().show_all();
    footer_.show_all();
    titleSwitcher_->show_all();
    tabs_->set_visible_child(*holders_[0]);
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
        !dynamic_cast<Gtk::Box*>(selected)->get_children().empty()) {
        // Shown already: the stack reports its first child as well as a later choice.
        return;
    }
    currentPage_ = nullptr;
    // A new tab starts at its top.
    scroller().get_vadjustment()->set_value(0);
    for (std::size_t index = 0; index < holders_.size(); ++index) {
        Gtk::Box& holder = *holders_[index];
        // A tab's page lives only while the tab is shown.
        for (Gtk::Widget* child : holder.get_children()) {
            holder.remove(*child);
            delete child;
        }
        if (tabs_->get_visible_child() != &holder) {
            continue;
        }
        setTitle(std::string("Admin - ") + kTabs[index].englishTitle);
        std::unique_ptr<Gtk::Widget> page = makeTabPage(index, context_);
        currentPage_ = page.get();
        holder.pack_start(*Gtk::manage(page.release()), true, true);
        holder.show_all();
    }
}

}  // namespace vorn::ui
