#pragma once

// The servers tab of the admin console: every server of the service in one list, with a form of
// all its connection and provisioning fields to create or edit one, and deletion at once.
#include <gtkmm/button.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/core/task.h"
#include "app/model/admin_vpn_server.h"
#include "app/ui/admin/admin_form_dialog.h"
#include "app/ui/admin/admin_list_tab.h"
#include "app/ui/app_state.h"

namespace vorn::ui {

class AdminServersPage : public AdminListTabOf<AdminVpnServer> {
  public:
    explicit AdminServersPage(ScreenContext& context);

    Gtk::Button& newServerButton() { return button(); }
    AdminFormDialog* openForm() { return form_; }
    const std::vector<AdminVpnServer>& servers() const { return items(); }
    void saveServer(std::optional<AdminVpnServer> server);

  private:
    // The list is not paged: one request returns every server.
    core::Task<AdminListPage<AdminVpnServer>> fetchPage(std::int64_t page) override;
    Gtk::ListBoxRow& drawItem(const AdminVpnServer& server) override;
    core::Task<void> _saveServer(std::optional<AdminVpnServer> server);
    core::Task<void> _deleteServer(std::int64_t serverId);

    AdminFormDialog* form_ = nullptr;
};

}  // namespace vorn::ui
