#pragma once

// The devices tab of the admin console: the service's devices page by page, searchable, each on
// a card with its user, traffic and actions (edit, attach or detach a user, reset traffic,
// delete), and the form that creates or edits a device.
#include <gtkmm/box.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/model/admin_device.h"
#include "app/model/admin_user.h"
#include "app/services/admin_api_service.h"
#include "app/ui/admin/admin_form_dialog.h"
#include "app/ui/admin/admin_list_parts.h"
#include "app/ui/screens/app_state.h"

namespace vorn::ui {

class AdminDevicesPage : public Gtk::Box {
  public:
    // Only this many users can be chosen in the page's dialogs.
    static constexpr std::int64_t kUserChoices = 200;

    explicit AdminDevicesPage(ScreenContext& context);

    AdminSearchRow& searchRow() { return search_; }
    Gtk::Box& cards() { return cards_; }
    AdminPager& pager() { return pager_; }
    AdminFormDialog* openForm() { return form_; }
    const std::vector<AdminDevice>& devices() const { return devices_; }
    const std::vector<AdminUser>& users() const { return users_; }
    void saveDevice(std::optional<AdminDevice> device);

  private:
    core::Task<void> _loadDevices(std::int64_t page);
    core::Task<void> _loadUsers();
    core::Task<void> _saveDevice(std::optional<AdminDevice> device);
    core::Task<void> _attachDetachDeviceUser(AdminDevice device);
    core::Task<void> _resetTraffic(std::int64_t deviceId);
    core::Task<void> _deleteDevice(std::int64_t deviceId);
    void run(core::Task<void> work);
    void showDevices();
    Gtk::Widget& makeCard(const AdminDevice& device);
    std::vector<AdminFormDialog::Choice> userChoices() const;

    ScreenContext& context_;
    AdminApiService api_;
    std::vector<AdminDevice> devices_;
    std::vector<AdminUser> users_;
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
