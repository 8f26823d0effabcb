#pragma once

// The plans tab of the admin console: the service's plans page by page, searchable, with a form
// to create or edit one and deletion at once.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/core/task.h"
#include "app/model/admin_plan.h"
#include "app/ui/admin/admin_form_dialog.h"
#include "app/ui/admin/admin_list_tab.h"
#include "app/ui/app_state.h"

namespace vorn::ui {

class AdminPlansPage : public AdminListTabOf<AdminPlan> {
  public:
    explicit AdminPlansPage(ScreenContext& context);

    // The form while it is open; null otherwise.
    AdminFormDialog* openForm() { return form_; }
    const std::vector<AdminPlan>& plans() const { return items(); }
    void savePlan(std::optional<AdminPlan> plan);

  private:
    core::Task<AdminListPage<AdminPlan>> fetchPage(std::int64_t page) override;
    Gtk::ListBoxRow& drawItem(const AdminPlan& plan) override;
    core::Task<void> _savePlan(std::optional<AdminPlan> plan);
    core::Task<void> _deletePlan(std::int64_t planId);

    AdminFormDialog* form_ = nullptr;
};

}  // namespace vorn::ui
