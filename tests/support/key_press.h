#pragma once

// A key pressed and released on a window, as the keyboard delivers it to the focused control,
// with the key code the display's keymap gives. Made here rather than through the X server, which
// routes keys to whichever window has its input focus.
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

namespace test_support {

inline void pressKey(Gtk::Window& window, guint keyval,
                     GdkModifierType modifiers = GdkModifierType(0)) {
    GdkDisplay* display = gdk_display_get_default();
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    guint16 keycode = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                          &count)) {
        keycode = static_cast<guint16>(keys[0].keycode);
        g_free(keys);
    }
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window =
            GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window.gobj()))));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        event->key.state = modifiers;
        event->key.hardware_keycode = keycode;
        event->key.string = g_strdup("");
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

}  // namespace test_support
