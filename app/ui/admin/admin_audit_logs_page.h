#pragma once

// The audit tab of the admin console: the service's audit log, newest first, 20 entries a page,
// read only. Each entry expands to show who did it, to what, from where, and the values before
// and after.
#include <gtkmm/box.h>
#include <gtkmm/listbox.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/model/admin_audit_log.h"
#include "app/services/admin_api_service.h"
#include "app/ui/admin/admin_list_parts.h"
#include "app/ui/screens/app_state.h"

namespace vorn::ui {

// The lines an entry shows while expanded, in order.
std::vector<std::string> expandedLines(const AdminAuditLog& entry);

class AdminAuditLogsPage : public Gtk::Box {
  public:
    explicit AdminAuditLogsPage(ScreenContext& context);

    Gtk::ListBox& list() { return list_; }
    AdminPager& pager() { return pager_; }
    const std::vector<AdminAuditLog>& logs() const { return logs_; }

  private:
    core::Task<void> _loadLogs(std::int64_t page);
    void run(core::Task<void> work);
    void showLogs();

    ScreenContext& context_;
    AdminApiService api_;
    std::vector<AdminAuditLog> logs_;
    std::int64_t currentPage_ = 1;
    std::int64_t lastPage_ = 1;
    AdminLoadingBar loading_;
    Gtk::ListBox list_;
    AdminPager pager_;
    core::TaskScope scope_;
};

}  // namespace vorn::ui
