#pragma once

// The root under the state objects: shows the shell (VpnMobileApp) and, once, runs the
// bootstrap: the stored theme and language, the engine's repair of a crashed run, the last VPN
// session, the notification service.
// Each step runs after the previous one has ended; a failure is logged and never stops the next
// step or the app.
#include <exception>
#include <string>

#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/ui/screens/vpn_mobile_app.h"

namespace vorn::ui {

class AppBootstrap : public VpnMobileApp {
  public:
    explicit AppBootstrap(AppState& state);

  private:
    core::Task<void> _bootstrap();
    static core::Task<void> _logBootstrapFailure(std::exception_ptr error, std::string step,
                                                 std::string stackTrace);

    // Last: the bootstrap ends before the shell it belongs to.
    core::TaskScope scope_;
};

}  // namespace vorn::ui
