#include "app/ui/admin/admin_users_page.h"

#include <utility>

#include "app/core/text.h"
#include "app/model/admin_drafts.h"
#include "app/ui/admin/admin_bytes.h"
#include "app/ui/admin/admin_rows.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

// The id of a choice is the plan's number as text, 7 becoming "7"; both forms turn it back with
// std::stoll, so it must stay a plain number.
std::vector<AdminFormDialog::Choice> planChoices(const std::vector<AdminPlan>& plans) {
    std::vector<AdminFormDialog::Choice> choices;
    for (const AdminPlan& plan : plans) {
        choices.push_back({std::to_string(plan.id), plan.name});
    }
    return choices;
}

}  // namespace

AdminUsersPage::AdminUsersPage(ScreenContext& context)
    : AdminListTabOf(context,
                     {.searchHint = kit::texts().searchUsers(),
                      .buttonLabel = kit::texts().create(),
                      .buttonIcon = "contact-new-symbolic",
                      .paged = true},
                     [this] { createUser(); }) {
    run(load(1));
    run(_loadPlans());
}

void AdminUsersPage::createUser() {
    run(_createUser());
}

// The reference need only last for this call, because _assignPlan() takes its user by value and
// keeps that copy in the coroutine.
void AdminUsersPage::assignPlan(const AdminUser& user) {
    run(_assignPlan(user));
}

core::Task<AdminListPage<AdminUser>> AdminUsersPage::fetchPage(std::int64_t page) {
    const AdminPage answer = co_await api_.fetchUsers(page, 10, searchText());
    co_return AdminListPage<AdminUser>{parseUsersPage(answer), answer.currentPage, answer.lastPage};
}

// Touches neither the bar nor the cards. Until it has finished, plans_ is empty and a form opened
// meanwhile offers no plans.
core::Task<void> AdminUsersPage::_loadPlans() {
    // Only the first 100 plans are offered.
    const AdminPage answer = co_await api_.fetchPlans(1, 100);
    plans_ = parsePlansPage(answer);
}

Gtk::ListBoxRow& AdminUsersPage::drawItem(const AdminUser& user) {
    const auto& texts = kit::texts();
    AdminItem item;
    item.title = user.name;
    item.lines = {{core::labelledValue(texts.emailShort(), user.email)},
                  {core::labelledValue(texts.codeLabel(), user.code.value_or("-"))},
                  {user.subscription.value_or(texts.notAvailableAlt())},
                  {core::labelledValue(texts.devicesLabel(), std::to_string(user.devicesCount)),
                   core::labelledValue(texts.down(), fmtBytes(user.downloadBytes)),
                   core::labelledValue(texts.up(), fmtBytes(user.uploadBytes))}};
    item.controls = {&makeLabelledSwitch(texts.activeLabel(), user.active,
                                         [this, id = user.id] { run(_toggleUser(id)); })};
    item.actions = {&makeActionButton(texts.assignPlanButton(), "starred-symbolic",
                                      [this, user] { assignPlan(user); })};
    return makeItemRow(item);
}

core::Task<void> AdminUsersPage::_toggleUser(std::int64_t userId) {
    co_await api_.toggleUserActive(userId);
    co_await reload();
}

core::Task<void> AdminUsersPage::_createUser() {
    const auto& texts = kit::texts();
    AdminFormDialog form(*this, texts.createUserTitle(), texts.create());
    // The hint is the same in every language.
    Gtk::Entry& code = form.addText(texts.codeLabel(), "", "Example: ABC123");
    code.set_input_hints(Gtk::INPUT_HINT_UPPERCASE_CHARS);
    std::vector<AdminFormDialog::Choice> plans{{"", texts.noPlan()}};
    for (AdminFormDialog::Choice& choice : planChoices(plans_)) {
        plans.push_back(std::move(choice));
    }
    Gtk::ComboBoxText& plan = form.addChoice(texts.planLabel(), plans, "");
    Gtk::ComboBoxText& subscription =
        form.addChoice(texts.subscriptionLabel(),
                       {{"free", texts.free()}, {"active", texts.activeLabel()}}, "free");
    Gtk::Switch& active = form.addSwitch(texts.activeLabel(), true);
    Gtk::Switch& isAdmin = form.addSwitch(texts.isAdminLabel(), false);
    // A plan makes no sense on a free subscription.
    plan.signal_changed().connect([&plan, &subscription] {
        if (chosenId(plan) && subscription.get_active_id() == "free") {
            subscription.set_active_id("active");
        }
    });
    form_ = &form;
    const bool accepted = co_await form.run();
    form_ = nullptr;
    if (!accepted) {
        co_return;
    }
    AdminUserDraft draft;
    draft.code = code.get_text().raw();
    draft.active = active.get_active();
    draft.isAdmin = isAdmin.get_active();
    if (auto id = chosenId(plan)) {
        draft.planId = std::stoll(*id);
    }
    draft.subscription = subscription.get_active_id().raw();
    if (!draft.hasCode()) {
        context_.snackBar.showMessage(texts.codeRequired());
        co_return;
    }
    co_await api_.createUser(draft.toRequestJson());
    co_await load(1);
}

core::Task<void> AdminUsersPage::_assignPlan(AdminUser user) {
    const auto& texts = kit::texts();
    AdminFormDialog form(*this, texts.assignPlanTo() + " " + user.name, texts.assign());
    Gtk::ComboBoxText& plan =
        form.addChoice(texts.planLabel(), planChoices(plans_),
                       user.planId ? std::to_string(*user.planId) : std::string());
    Gtk::Entry& notes = form.addText(texts.notesLabel(), texts.assignedByAdmin());
    form_ = &form;
    const bool accepted = co_await form.run();
    form_ = nullptr;
    const std::optional<std::string> planId = chosenId(plan);
    if (!accepted || !planId) {
        co_return;
    }
    co_await api_.assignPlanToUser(user.id, std::stoll(*planId), trimmedText(notes));
    co_await reload();
}

}  // namespace vorn::ui
