#pragma once

// Shared by the runtime tests: a fixture that puts a ManualClock in force and collects what
// reaches the guarded zone, and a helper task that keeps another task's value or failure text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/core/clock.h"
#include "app/core/guarded_zone.h"
#include "app/core/task.h"
#include "app/core/testing/manual_clock.h"

namespace vorn::core {

class ManualTimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setZoneLogger([this](const std::string& line) { zoneLines.push_back(line); });
    }
    void TearDown() override { setZoneLogger({}); }

    testing::ManualClock clock;
    ScopedClock useClock{clock};
    std::vector<std::string> zoneLines;
};

// What a task ended with: its value, or "failed: " and the failure text.
template <class T>
Task<void> keepResult(Task<T> task, std::optional<std::string>* result) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            *result = "done";
        } else {
            *result = std::string(co_await std::move(task));
        }
    } catch (const std::exception& e) {
        *result = std::string("failed: ") + e.what();
    }
}

}  // namespace vorn::core
