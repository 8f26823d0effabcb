#pragma once

// The devices tab of the admin console: the service's devices page by page, searchable, each on
// a card with its user, traffic and actions (edit, attach or detach a user, reset traffic,
// delete), and the form that creates or edits a device.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/core/task.h"
#include "app/model/admin_device.h"
#include "app/model/admin_user.h"
#include "app/ui/admin/admin_form_dialog.h"
#include "app/ui/admin/admin_list_tab.h"
#include "app/ui/app_state.h"

namespace vorn::ui {

class AdminDevicesPage : public AdminListTabOf<AdminDevice> {
  public:
    // Only this many users can be chosen in the page's dialogs.
    static constexpr std::int64_t kUserChoices = 200;

    explicit AdminDevicesPage(ScreenContext& context);

    AdminFormDialog* openForm() { return form_; }
    const std::vector<AdminDevice>& devices() const { return items(); }
    const std::vector<AdminUser>& users() const { return users_; }
    void saveDevice(std::optional<AdminDevice> device);

  private:
    core::Task<AdminListPage<AdminDevice>> fetchPage(std::int64_t page) override;
    Gtk::ListBoxRow& drawItem(const AdminDevice& device) override;
    core::Task<void> _loadUsers();
    core::Task<void> _saveDevice(std::optional<AdminDevice> device);
    core::Task<void> _attachDetachDeviceUser(AdminDevice device);
    core::Task<void> _resetTraffic(std::int64_t deviceId);
    core::Task<void> _deleteDevice(std::int64_t deviceId);
    std::vector<AdminFormDialog::Choice> userChoices() const;

    std::vector<AdminUser> users_;
    AdminFormDialog* form_ = nullptr;
};

}  // namespace vorn::ui
