#pragma once

// The desktop's autostart entry of the program (XDG Autostart): a desktop entry in
// $XDG_CONFIG_HOME/autostart that the session starts at login, with --hidden so that the program
// starts in its status icon.
#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::platform {

inline constexpr char kAutostartFileName[] = "vorn-vpn.desktop";
inline constexpr char kStartHiddenArgument[] = "--hidden";

// $XDG_CONFIG_HOME/autostart/vorn-vpn.desktop, or under ~/.config when XDG_CONFIG_HOME is unset
// or not absolute. Read from the environment on every call.
std::filesystem::path autostartEntryPath();

// The program that runs now (/proc/self/exe): the autostart entry starts the same file.
std::filesystem::path currentExecutable();

// One argument of a desktop entry's Exec line, quoted where the desktop entry format wants it, with
// "%" doubled so that no part of it is read as a field code. The string escapes of the key file
// (a backslash written twice) come on top, when the line is stored.
std::string quoteExecArgument(std::string_view argument);

// The entry's text, starting `executable` with --hidden.
std::string autostartEntryText(const std::filesystem::path& executable);

// An entry is there and not switched off with Hidden=true (which some session settings write
// instead of removing the file). An unreadable entry counts as absent.
bool autostartEntryEnabled(const std::filesystem::path& entry);

// Writes the entry atomically (the old one stays whole when writing fails), making its folder
// where needed; throws std::runtime_error with the reason.
void writeAutostartEntry(const std::filesystem::path& entry,
                         const std::filesystem::path& executable);
// Removes the entry; an absent one is fine. Throws std::runtime_error when it cannot go.
void removeAutostartEntry(const std::filesystem::path& entry);

}  // namespace vorn::platform
