#pragma once

// Screen tests: how many frames a window's frame clock runs while nothing on it should move.
// An idle window runs none; a frame callback left behind (a hidden busy bar still pulsing)
// makes the clock tick at the display's rate.
#include <gdkmm/frameclock.h>
#include <gtkmm/widget.h>

#include <chrono>

#include "tests/support/main_loop_wait.h"

namespace test_support {

inline int framesWhileIdle(Gtk::Widget& window, std::chrono::milliseconds duration) {
    // The frame already under way when the test's last change was made may still come.
    vorn::test_service::runLoopFor(std::chrono::milliseconds(100));
    int frames = 0;
    auto counted = window.get_frame_clock()->signal_update().connect([&frames] { ++frames; });
    vorn::test_service::runLoopFor(duration);
    counted.disconnect();
    return frames;
}

}  // namespace test_support
