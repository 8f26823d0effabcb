#pragma once

// The status icon as a panel reads it over D-Bus: the StatusNotifierItem's properties and its
// com.canonical.dbusmenu layout, whose items are clicked the way a panel clicks them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/dbus_mock.h"

namespace desktop_test {

inline constexpr char kItemPath[] = "/org/ayatana/NotificationItem/com_quendril_vornvpn";

struct MenuEntry {
    std::int32_t id = 0;
    std::string label;
    bool enabled = true;
    bool separator = false;
};

class StatusItem {
  public:
    // The item of the bus connection `busName`.
    explicit StatusItem(std::string busName) : busName_(std::move(busName)) {}

    // A text property ("IconName", "Title", ...); "" when it cannot be read.
    std::string text(const char* property) const;
    std::vector<MenuEntry> menu() const;
    // The labels, "---" for a separator.
    std::vector<std::string> menuLabels() const;
    std::optional<MenuEntry> entry(const std::string& label) const;
    // False when no item has this label.
    bool click(const std::string& label) const;

  private:
    test_support::VariantPtr property(const char* name) const;

    std::string busName_;
};

// This process's own name on the session bus.
std::string ownBusName();
// The name on the session bus of the connection that process `pid` holds; "" when none.
std::string busNameOfProcess(int pid);

}  // namespace desktop_test
