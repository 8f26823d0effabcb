#pragma once

// The start-up sequence each main page runs once after it is first shown, without waiting for
// it: the engine's status feed and the last session, the stored sign-in, the server and the
// engine's state together, the device registration, the internet watchdog and the device's
// traffic. A failed registration or usage load is logged and the sequence goes on; any other
// failure ends it and reaches the guarded zone.
#include "app/core/task.h"
#include "app/ui/screens/app_state.h"

namespace vorn::ui {

class AppInitializer {
  public:
    static core::Task<void> initialize(AppState& state);
};

}  // namespace vorn::ui
