#pragma once

// File logging of the app's diagnostic lines: kept off. The flag exists so that the start-up
// sequence reads the same whether or not a build ever turns it on.
#include "app/core/task.h"

namespace vorn {

class FileLogger {
  public:
    // Sets file logging off. Creates and opens no file.
    static core::Task<void> init();

    // Off at start and after init().
    static bool enabled() { return enabled_; }

  private:
    static inline bool enabled_ = false;
};

}  // namespace vorn
