#include "app/ui/admin/admin_plans_page.h"

#include <utility>

#include "app/model/admin_drafts.h"
#include "app/ui/account/account_formats.h"
#include "app/ui/admin/admin_bytes.h"
#include "app/ui/admin/admin_rows.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {

AdminPlansPage::AdminPlansPage(ScreenContext& context)
    : AdminListTabOf(context,
                     {.searchHint = kit::texts().searchPlans(),
                      .buttonLabel = kit::texts().newItem(),
                      .buttonIcon = "list-add-symbolic",
                      .paged = true},
                     [this] { savePlan(std::nullopt); }) {
    run(load(1));
}

void AdminPlansPage::savePlan(std::optional<AdminPlan> plan) {
    run(_savePlan(std::move(plan)));
}

core::Task<AdminListPage<AdminPlan>> AdminPlansPage::fetchPage(std::int64_t page) {
    const AdminPage answer = co_await api_.fetchPlans(page, 10, searchText());
    co_return AdminListPage<AdminPlan>{parsePlansPage(answer), answer.currentPage, answer.lastPage};
}

Gtk::ListBoxRow& AdminPlansPage::drawItem(const AdminPlan& plan) {
    // The price as the service keeps it, in cents.
    AdminItem item;
    item.title = plan.name;
    item.lines = {
        {plan.key + " • " + std::to_string(plan.priceCents) + " • " + plan.interval.value_or("-")}};
    item.controls = {
        &makeIconButton("document-edit-symbolic", "Edit", [this, plan] { savePlan(plan); }),
        &makeIconButton(
            "user-trash-symbolic", "Delete", [this, id = plan.id] { run(_deletePlan(id)); },
            true)};
    return makeItemRow(item);
}

core::Task<void> AdminPlansPage::_deletePlan(std::int64_t planId) {
    co_await api_.deletePlan(planId);
    co_await reload();
}

core::Task<void> AdminPlansPage::_savePlan(std::optional<AdminPlan> plan) {
    const auto& texts = kit::texts();
    const AdminPlan shown = plan.value_or(AdminPlan{});
    AdminFormDialog form(*this, plan ? texts.editPlanTitle() : texts.createPlanTitle(),
                         texts.save());
    Gtk::Entry& key = form.addText(texts.keyLabel(), shown.key);
    Gtk::Entry& name = form.addText(texts.name(), shown.name);
    Gtk::Entry& price = form.addNumber(texts.priceCentsLabel(), shown.priceCents, account::centsAsUnits);
    Gtk::Entry& currency = form.addText(texts.currencyLabel(), shown.currency.value_or(""));
    Gtk::Entry& interval = form.addText(texts.intervalLabel(), shown.interval.value_or(""));
    Gtk::Entry& priceId =
        form.addText(texts.stripePriceIdLabel(), shown.stripePriceId.value_or(""));
    Gtk::Entry& trafficLimit = form.addNumber(texts.trafficLimitLabel(), shown.trafficLimit, fmtBytes);
    // The same in every language.
    Gtk::Entry& devices = form.addNumber("Devices Number", shown.devicesNumber);
    form_ = &form;
    const bool accepted = co_await form.run();
    form_ = nullptr;
    if (!accepted) {
        co_return;
    }
    AdminPlanDraft draft;
    draft.key = key.get_text().raw();
    draft.name = name.get_text().raw();
    draft.priceCents = price.get_text().raw();
    draft.currency = currency.get_text().raw();
    draft.interval = interval.get_text().raw();
    draft.stripePriceId = priceId.get_text().raw();
    draft.trafficLimit = trafficLimit.get_text().raw();
    draft.devicesNumber = devices.get_text().raw();
    if (plan) {
        co_await api_.updatePlan(plan->id, draft.toRequestJson());
    } else {
        co_await api_.createPlan(draft.toRequestJson());
    }
    co_await reload();
}

}  // namespace vorn::ui
