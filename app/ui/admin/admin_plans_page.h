#pragma once

// The plans tab of the admin console: the service's plans page by page, searchable, with a form
// to create or edit one and deletion at once.
#include <gtkmm/box.h>
#include <gtkmm/listbox.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/model/admin_plan.h"
#include "app/services/admin_api_service.h"
#include "app/ui/admin/admin_form_dialog.h"
#include "app/ui/admin/admin_list_parts.h"
#include "app/ui/screens/app_state.h"

namespace vorn::ui {

class AdminPlansPage : public Gtk::Box {
  public:
    explicit AdminPlansPage(ScreenContext& context);

    // What the tests drive.
    AdminSearchRow& searchRow() { return search_; }
    Gtk::ListBox& list() { return list_; }
    AdminPager& pager() { return pager_; }
    // The form while it is open; null otherwise.
    AdminFormDialog* openForm() { return form_; }
    const std::vector<AdminPlan>& plans() const { return plans_; }
    void savePlan(std::optional<AdminPlan> plan);

  private:
    core::Task<void> _loadPlans(std::int64_t page);
    core::Task<void> _savePlan(std::optional<AdminPlan> plan);
    core::Task<void> _deletePlan(std::int64_t planId);
    void run(core::Task<void> work);
    void setLoading(bool loading);
    void showPlans();

    ScreenContext& context_;
    AdminApiService api_;
    std::vector<AdminPlan> plans_;
    std::int64_t currentPage_ = 1;
    std::int64_t lastPage_ = 1;
    AdminSearchRow search_;
    AdminLoadingBar loading_;
    Gtk::ListBox list_;
    AdminPager pager_;
    AdminFormDialog* form_ = nullptr;
    core::TaskScope scope_;
};

}  // namespace vorn::ui
