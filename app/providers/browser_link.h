#pragma once

// Opening a link in the user's browser, for the screens: they reach the desktop only through the
// state layer. The host's URL opener opens https links only (and http on this machine).
#include <string>

#include "app/core/task.h"

namespace vorn {

// True when a browser was started for `url`; every failure is false, never an exception.
core::Task<bool> openInBrowser(std::string url);

}  // namespace vorn
