#pragma once

// The desktop's light or dark preference, as the desktop portal's appearance settings publish
// it on the session bus ("color-scheme" in "org.freedesktop.appearance"; 1 means prefer dark).
// It is read once at creation and followed through the portal's SettingChanged signal. Without
// a session bus, a portal or the setting, the preference is light.
#include <gio/gio.h>

#include "app/core/gobject_ptr.h"
#include "app/core/observable_value.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"

namespace vorn::theme {

class DesktopColorScheme {
  public:
    // Starts reading at once; the value is false (light) until the portal has answered.
    DesktopColorScheme();
    ~DesktopColorScheme();
    DesktopColorScheme(const DesktopColorScheme&) = delete;
    DesktopColorScheme& operator=(const DesktopColorScheme&) = delete;

    const core::ObservableValue<bool>& prefersDark() const { return prefersDark_; }

  private:
    core::Task<> follow();
    static void settingChanged(GDBusConnection* connection, const gchar* sender,
                               const gchar* objectPath, const gchar* interfaceName,
                               const gchar* signalName, GVariant* parameters, gpointer self);

    core::ObservableValue<bool> prefersDark_{false};
    core::GObjectPtr<GDBusConnection> connection_;
    guint subscription_ = 0;
    // Last, so that the reading task ends before the members it uses.
    core::TaskScope scope_;
};

}  // namespace vorn::theme
