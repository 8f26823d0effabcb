#pragma once

#include <filesystem>

namespace vorn::core {

// The app's own folder under the user's configuration directory: $XDG_CONFIG_HOME/vorn_vpn, or
// ~/.config/vorn_vpn when XDG_CONFIG_HOME is unset or not absolute. Read from the environment
// on every call (GLib caches its answer for the whole process).
std::filesystem::path appConfigDirectory();

}  // namespace vorn::core
