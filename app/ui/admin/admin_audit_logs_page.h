#pragma once

// The audit tab of the admin console: the service's audit log, newest first, 20 entries a page,
// read only. Each entry expands to show who did it, to what, from where, and the values before
// and after.
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/task.h"
#include "app/model/admin_audit_log.h"
#include "app/ui/admin/admin_list_tab.h"
#include "app/ui/app_state.h"

namespace vorn::ui {

// The lines an entry shows while expanded, in order.
std::vector<std::string> expandedLines(const AdminAuditLog& entry);

class AdminAuditLogsPage : public AdminListTabOf<AdminAuditLog> {
  public:
    explicit AdminAuditLogsPage(ScreenContext& context);

    const std::vector<AdminAuditLog>& logs() const { return items(); }

  private:
    core::Task<AdminListPage<AdminAuditLog>> fetchPage(std::int64_t page) override;
    Gtk::ListBoxRow& drawItem(const AdminAuditLog& entry) override;
};

}  // namespace vorn::ui
