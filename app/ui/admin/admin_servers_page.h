#pragma once

// The servers tab of the admin console: every server of the service in one list, with a form of
// all its connection and provisioning fields to create or edit one, and deletion at once.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/listbox.h>

#include <optional>
#include <vector>

#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/model/admin_vpn_server.h"
#include "app/services/admin_api_service.h"
#include "app/ui/admin/admin_form_dialog.h"
#include "app/ui/admin/admin_list_parts.h"
#include "app/ui/screens/app_state.h"

namespace vorn::ui {

class AdminServersPage : public Gtk::Box {
  public:
    explicit AdminServersPage(ScreenContext& context);

    Gtk::Button& newServerButton() { return newServer_; }
    Gtk::ListBox& list() { return list_; }
    AdminFormDialog* openForm() { return form_; }
    const std::vector<AdminVpnServer>& servers() const { return servers_; }
    void saveServer(std::optional<AdminVpnServer> server);

  private:
    core::Task<void> _loadServers();
    core::Task<void> _saveServer(std::optional<AdminVpnServer> server);
    core::Task<void> _deleteServer(std::int64_t serverId);
    void run(core::Task<void> work);
    void showServers();

    ScreenContext& context_;
    AdminApiService api_;
    std::vector<AdminVpnServer> servers_;
    Gtk::Button newServer_;
    AdminLoadingBar loading_;
    Gtk::ListBox list_;
    AdminFormDialog* form_ = nullptr;
    core::TaskScope scope_;
};

}  // namespace vorn::ui
