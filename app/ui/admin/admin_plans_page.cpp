#include "app/ui/admin/admin_plans_page.h"

#include <utility>

#include "app/model/admin_drafts.h"
#include "app/ui/admin/admin_failure.h"
#include "app/ui/admin/admin_rows.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {

AdminPlansPage::AdminPlansPage(ScreenContext& context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8),
      context_(context),
      search_(
          kit::texts().searchPlans(), kit::texts().newItem(), "list-add-symbolic",
          [this] { run(_loadPlans(1)); }, [this] { savePlan(std::nullopt); }),
      pager_([this](std::int64_t page) { run(_loadPlans(page)); }) {
    list_.set_selection_mode(Gtk::SELECTION_NONE);
    list_.get_style_context()->add_class("content");
    pack_start(search_, false, false);
    pack_start(loading_, false, false);
    pack_start(list_, false, false);
    pack_start(pager_, false, false);
    show_all();
    run(_loadPlans(1));
}

void AdminPlansPage::run(core::Task<void> work) {
    scope_.spawn(tellFailure(context_, std::move(work)));
}

void AdminPlansPage::savePlan(std::optional<AdminPlan> plan) {
    run(_savePlan(std::move(plan)));
}

void AdminPlansPage::setLoading(bool loading) {
    loading_.setLoading(loading);
}

core::Task<void> AdminPlansPage::_loadPlans(std::int64_t page) {
    setLoading(true);
    try {
        const AdminPage answer = co_await api_.fetchPlans(page, 10, search_.text());
        plans_ = parsePlansPage(answer);
        currentPage_ = answer.currentPage;
        lastPage_ = answer.lastPage;
    } catch (...) {
        setLoading(false);
        throw;
    }
    showPlans();
    setLoading(false);
}

void AdminPlansPage::showPlans() {
    clearList(list_);
    for (const AdminPlan& plan : plans_) {
        const std::string subtitle = plan.key + " • " + std::to_string(plan.priceCents) + " • " +
                                     plan.interval.value_or("-");
        Gtk::ListBoxRow& row = makeActionRow(plan.name, subtitle);
        addSuffix(row, makeIconButton("document-edit-symbolic", "Edit",
                                      [this, plan] { savePlan(plan); }));
        addSuffix(row, makeIconButton(
                           "user-trash-symbolic", "Delete",
                           [this, id = plan.id] { run(_deletePlan(id)); }, true));
        row.show_all();
        list_.append(row);
    }
    pager_.setPages(currentPage_, lastPage_);
}

core::Task<void> AdminPlansPage::_deletePlan(std::int64_t planId) {
    co_await api_.deletePlan(planId);
    co_await _loadPlans(currentPage_);
}

core::Task<void> AdminPlansPage::_savePlan(std::optional<AdminPlan> plan) {
    const auto& texts = kit::texts();
    const AdminPlan shown = plan.value_or(AdminPlan{});
    AdminFormDialog form(*this, plan ? texts.editPlanTitle() : texts.createPlanTitle(),
                         texts.save());
    Gtk::Entry& key = form.addText(texts.keyLabel(), shown.key);
    Gtk::Entry& name = form.addText(texts.name(), shown.name);
    Gtk::Entry& price = form.addNumber(texts.priceCentsLabel(), shown.priceCents);
    Gtk::Entry& currency = form.addText(texts.currencyLabel(), shown.currency.value_or(""));
    Gtk::Entry& interval = form.addText(texts.intervalLabel(), shown.interval.value_or(""));
    Gtk::Entry& priceId =
        form.addText(texts.stripePriceIdLabel(), shown.stripePriceId.value_or(""));
    Gtk::Entry& trafficLimit = form.addNumber(texts.trafficLimitLabel(), shown.trafficLimit);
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
    co_await _loadPlans(currentPage_);
}

}  // namespace vorn::ui
