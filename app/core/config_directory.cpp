/*
 * Works out the path of the app's configuration folder; it does not create the folder.
 */
#include "app/core/config_directory.h"

#include <glib.h>

namespace vorn::core {

std::filesystem::path appConfigDirectory() {
    const char* configHome = g_getenv("XDG_CONFIG_HOME");
    // An empty variable is not an absolute path either, so it takes the fallback.
    std::filesystem::path base = configHome != nullptr && g_path_is_absolute(configHome)
                                     ? std::filesystem::path(configHome)
                                     : std::filesystem::path(g_get_home_dir()) / ".config";
    return base / "vorn_vpn";
}

}  // namespace vorn::core
