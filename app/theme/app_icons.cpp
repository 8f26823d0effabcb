#include "app/theme/app_icons.h"

#include <gtk/gtk.h>

// Generated as C, without a C++ guard of its own.
extern "C" {
#include "app/theme/icons_resource.h"
}

namespace vorn::theme {

void addAppIcons() {
    static const bool added = [] {
        vorn_icons_register_resource();
        gtk_icon_theme_add_resource_path(gtk_icon_theme_get_default(),
                                         "/com/quendril/vornvpn/icons");
        return true;
    }();
    static_cast<void>(added);
}

}  // namespace vorn::theme
