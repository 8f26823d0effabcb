/*
 * Builds, checks, writes and removes the desktop entry that starts the program at login. The text
 * is assembled in a GKeyFile, where the Exec line is quoted first by quoteExecArgument and then
 * escaped by the key file. Writing and removing throw on failure, while the enabled check loads
 * the file afresh and answers false when that fails. Nothing is kept in memory between calls, so
 * the file itself is the only state.
 */
#include "app/platform/autostart_entry.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace vorn::platform {
namespace {

constexpr char kGroup[] = G_KEY_FILE_DESKTOP_GROUP;

struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileFree>;

// The characters for which the desktop entry format wants an Exec argument quoted.
bool needsQuotes(std::string_view argument) {
    // An empty argument needs quotes too, or it would vanish from the command line.
    return argument.empty() ||
           argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string_view::npos;
}

}  // namespace

std::filesystem::path autostartEntryPath() {
    const char* configHome = g_getenv("XDG_CONFIG_HOME");
    const std::filesystem::path base = configHome != nullptr && g_path_is_absolute(configHome)
                                           ? std::filesystem::path(configHome)
                                           : std::filesystem::path(g_get_home_dir()) / ".config";
    return base / "autostart" / kAutostartFileName;
}

std::filesystem::path currentExecutable() {
    // Throws std::filesystem::filesystem_error when the link cannot be read.
    return std::filesystem::read_symlink("/proc/self/exe");
}

// The path /opt/my app/a$b%c has a space and a dollar sign, so it comes out as "/opt/my
// app/a\$b%%c", quotes included.
std::string quoteExecArgument(std::string_view argument) {
    std::string text;
    const bool quoted = needsQuotes(argument);
    if (quoted) {
        text += '"';
    }
    for (char c : argument) {
        if (c == '%') {
            text += "%%";
            continue;
        }
        // Backslash escapes belong inside quotes only; needsQuotes lists these four characters as
        // well, so one of them always forces the quotes.
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            text += '\\';
        }
        text += c;
    }
    if (quoted) {
        text += '"';
    }
    return text;
}

std::string autostartEntryText(const std::filesystem::path& executable) {
    KeyFilePtr file(g_key_file_new());
    g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TYPE,
                          G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
    g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, "Vorn-VPN");
    g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_ICON, "com.quendril.vornvpn");
    // set_string adds the key file's own escapes (a backslash doubled) over the Exec quoting.
    const std::string exec =
        quoteExecArgument(executable.string()) + " " + quoteExecArgument(kStartHiddenArgument);
    g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, exec.c_str());
    g_key_file_set_boolean(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
    // Keeps the entry out of application menus; the session still starts it at login.
    g_key_file_set_boolean(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY, TRUE);
    g_key_file_set_boolean(file.get(), kGroup, "X-GNOME-Autostart-enabled", TRUE);
    gsize length = 0;
    gchar* data = g_key_file_to_data(file.get(), &length, nullptr);
    std::string text(data, length);
    g_free(data);
    return text;
}

bool autostartEntryEnabled(const std::filesystem::path& entry) {
    KeyFilePtr file(g_key_file_new());
    if (!g_key_file_load_from_file(file.get(), entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
        return false;
    }
    // The getter also gives FALSE for a missing key, so an entry without Hidden counts as enabled.
    return g_key_file_get_boolean(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr) ==
           FALSE;
}

void writeAutostartEntry(const std::filesystem::path& entry,
                         const std::filesystem::path& executable) {
    const std::string folder = entry.parent_path().string();
    // Succeeds when the folder already exists; mode 0700 applies only to folders made here.
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        throw std::runtime_error("cannot make " + folder + ": " + std::strerror(errno));
    }
    const std::string text = autostartEntryText(executable);
    GError* failure = nullptr;
    if (!g_file_set_contents_full(entry.c_str(), text.data(), static_cast<gssize>(text.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0644, &failure)) {
        const std::string reason = failure->message;
        g_error_free(failure);
        throw std::runtime_error(reason);
    }
}

void removeAutostartEntry(const std::filesystem::path& entry) {
    std::error_code failure;
    // The error_code overload does not treat an absent file as an error, so removing twice does
    // not throw.
    std::filesystem::remove(entry, failure);
    if (failure) {
        throw std::runtime_error("cannot remove " + entry.string() + ": " + failure.message());
    }
}

}  // namespace vorn::platform
