// Test support that talks to the X server directly. Kept apart from the tests because Xlib's
// macros (None, True, ...) clash with GoogleTest.
#pragma once

#include <string>

// Plays a window manager of the given name, by the _NET_SUPPORTING_WM_CHECK convention, for as
// long as the object lives.
class FakeWindowManager {
  public:
    explicit FakeWindowManager(const std::string& name);
    ~FakeWindowManager();
    FakeWindowManager(const FakeWindowManager&) = delete;
    FakeWindowManager& operator=(const FakeWindowManager&) = delete;

    bool ok() const { return display_ != nullptr; }

  private:
    void* display_;
};

