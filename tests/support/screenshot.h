#pragma once

// Screen tests: the window's pixels as drawn, saved as PNG under the build tree for review.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

namespace test_support {

// Waits until `window` has been laid out and drawn, then saves it as `directory`/`name`.png.
// The pixels are read from the screen where the window lies, so windows that GTK draws with
// an alpha channel (dialogs) come out as they are seen.
inline void saveScreenshot(GtkWidget* window, const std::string& directory,
                           const std::string& name) {
    gtk_test_widget_wait_for_draw(window);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y,
                                                   gtk_widget_get_allocated_width(window),
                                                   gtk_widget_get_allocated_height(window));
    ASSERT_NE(pixels, nullptr) << name;
    std::filesystem::create_directories(directory);
    const std::string path = directory + "/" + name + ".png";
    GError* error = nullptr;
    EXPECT_TRUE(gdk_pixbuf_save(pixels, path.c_str(), "png", &error, nullptr))
        << (error != nullptr ? error->message : path);
    g_clear_error(&error);
    g_object_unref(pixels);
}

}  // namespace test_support
