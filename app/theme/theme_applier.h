#pragma once

// Puts the ThemeController's choices into GTK for the app's window: the light or dark theme
// (system following the desktop's preference, live), the reading direction and the language of
// GTK's own texts. It applies the current choices when it is made and again on every change,
// for as long as it lives.
//
// Make it before the screens subscribe to the controller, so GTK's language and direction are
// in force by the time they rebuild for a new choice.
#include <gtk/gtk.h>

#include "app/core/gobject_ptr.h"
#include "app/core/observable_value.h"
#include "app/core/signal.h"
#include "app/theme/app_theme.h"
#include "app/theme/desktop_color_scheme.h"
#include "app/theme/theme_controller.h"

namespace vorn::theme {

class ThemeApplier {
  public:
    // `window` is any widget of the app's window; the theme goes to the screen it is shown on.
    ThemeApplier(const ThemeController& controller, GtkWidget* window);
    ~ThemeApplier();
    ThemeApplier(const ThemeApplier&) = delete;
    ThemeApplier& operator=(const ThemeApplier&) = delete;

    // The theme in force, with system resolved; screens that draw their own surfaces take their
    // colours from its brightness.
    const core::ObservableValue<const AppTheme*>& theme() const { return theme_; }

  private:
    GtkStyleProvider* styleProvider() const;
    void applyTheme();
    void applyLocale();

    const ThemeController& controller_;
    core::GObjectPtr<GdkScreen> screen_;
    core::GObjectPtr<GtkCssProvider> styles_;
    DesktopColorScheme desktop_;
    core::ObservableValue<const AppTheme*> theme_{nullptr};
    core::Subscription themeModeChanges_;
    core::Subscription desktopChanges_;
    core::Subscription localeChanges_;
};

}  // namespace vorn::theme
