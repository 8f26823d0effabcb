#pragma once

// The users tab of the admin console: the service's users page by page, searchable, each on a
// card with its switch for active, its traffic and a button to assign a plan; and the dialog that
// creates a user with an access code.
#include <gtkmm/box.h>

#include <cstdint>
#include <vector>

#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/model/admin_plan.h"
#include "app/model/admin_user.h"
#include "app/services/admin_api_service.h"
#include "app/ui/admin/admin_form_dialog.h"
#include "app/ui/admin/admin_list_parts.h"
#include "app/ui/screens/app_state.h"

namespace vorn::ui {

class AdminUsersPage : public Gtk::Box {
  public:
    explicit AdminUsersPage(ScreenContext& context);

    AdminSearchRow& searchRow() { return search_; }
    // One card per user, in the order received.
    Gtk::Box& cards() { return cards_; }
    AdminPager& pager() { return pager_; }
    AdminFormDialog* openForm() { return form_; }
    const std::vector<AdminUser>& users() const { return users_; }
    const std::vector<AdminPlan>& plans() const { return plans_; }
    void createUser();
    void assignPlan(const AdminUser& user);

  private:
    core::Task<void> _loadUsers(std::int64_t page);
    core::Task<void> _loadPlans();
    core::Task<void> _toggleUser(std::int64_t userId);
    core::Task<void> _createUser();
    core::Task<void> _assignPlan(AdminUser user);
    void run(core::Task<void> work);
    void showUsers();
    Gtk::Widget& makeCard(const AdminUser& user);

    ScreenContext& context_;
    AdminApiService api_;
    std::vector<AdminUser> users_;
    std::vector<AdminPlan> plans_;
    std::int64_t currentPage_ = 1;
    std::int64_t lastPage_ = 1;
    AdminSearchRow search_;
    AdminLoadingBar loading_;
    Gtk::Box cards_{Gtk::ORIENTATION_VERTICAL, 8};
    AdminPager pager_;
    AdminFormDialog* form_ = nullptr;
    core::TaskScope scope_;
};

}  // namespace vorn::ui
