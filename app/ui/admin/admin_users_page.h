#pragma once

// The users tab of the admin console: the service's users page by page, searchable, each on a
// card with its switch for active, its traffic and a button to assign a plan; and the dialog that
// creates a user with an access code.
#include <cstdint>
#include <vector>

#include "app/core/task.h"
#include "app/model/admin_plan.h"
#include "app/model/admin_user.h"
#include "app/ui/admin/admin_form_dialog.h"
#include "app/ui/admin/admin_list_tab.h"
#include "app/ui/app_state.h"

namespace vorn::ui {

class AdminUsersPage : public AdminListTabOf<AdminUser> {
  public:
    explicit AdminUsersPage(ScreenContext& context);

    AdminFormDialog* openForm() { return form_; }
    const std::vector<AdminUser>& users() const { return items(); }
    const std::vector<AdminPlan>& plans() const { return plans_; }
    void createUser();
    void assignPlan(const AdminUser& user);

  private:
    core::Task<AdminListPage<AdminUser>> fetchPage(std::int64_t page) override;
    Gtk::ListBoxRow& drawItem(const AdminUser& user) override;
    core::Task<void> _loadPlans();
    core::Task<void> _toggleUser(std::int64_t userId);
    core::Task<void> _createUser();
    core::Task<void> _assignPlan(AdminUser user);

    std::vector<AdminPlan> plans_;
    AdminFormDialog* form_ = nullptr;
};

}  // namespace vorn::ui
