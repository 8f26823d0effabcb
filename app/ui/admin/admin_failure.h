#pragma once

// What an admin page does with a failed load, save or delete: the administrator reads the
// service's message (never the JSON of its answer), shortened, in the window's snack bar, and the
// failure goes on to the guarded zone, which logs it. The pages themselves keep their state as it
// was.
#include <string>
#include <string_view>

#include "app/core/task.h"
#include "app/ui/app_state.h"

namespace vorn::ui {

// The first line of `text`, at most kShownFailureLength characters, an ellipsis when cut.
std::string shortenedFailure(std::string_view text);
inline constexpr std::size_t kShownFailureLength = 160;

// Runs `work`; a failure other than cancellation is shown, then rethrown.
core::Task<void> tellFailure(ScreenContext& context, core::Task<void> work);

}  // namespace vorn::ui
