/*
 * Suspends a coroutine until the widget's window is mapped, or returns at once if there is nothing
 * to wait for.
 */
#include "app/ui/kit/window_shown.h"

#include <gtkmm/container.h>

#include <utility>

#include "app/core/completion.h"

namespace vorn::ui::kit {
namespace {

// Ends the wait's connection with the waiting frame, however it ends.
class ConnectionGuard {
  public:
    explicit ConnectionGuard(sigc::connection connection) : connection_(std::move(connection)) {}
    ~ConnectionGuard() { connection_.disconnect(); }
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  private:
    sigc::connection connection_;
};

}  // namespace

core::Task<void> windowShown(Gtk::Widget& widget) {
    Gtk::Container* window = widget.get_toplevel();
    // A widget not yet in a window gets its topmost ancestor here, which is no toplevel. A window
    // already mapped would not signal again, so waiting could hang.
    if (window == nullptr || !window->get_is_toplevel() || window->get_mapped()) {
        co_return;
    }
    core::Completion<> mapped;
    const ConnectionGuard guard(window->signal_map().connect([mapped] { mapped.complete(); }));
    co_await mapped;
}

}  // namespace vorn::ui::kit
