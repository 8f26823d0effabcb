// The main of the screen tests: brings GTK up on the display the wrapper provides (failing loudly
// without one) and gives the run a configuration folder of its own, so the app's preferences
// start empty and the user's are never touched. Animations are off.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "vorn_ui_test_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
    // Before any thread, as the host does: the screens set LANGUAGE while GLib's threads read
    // the environment, which is safe only for a variable that exists already.
    setenv("LANGUAGE", "", 0);

    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "No display: screen tests run under xvfb-run\n");
        return 1;
    }
    // Screens are checked in their settled look: a transition caught halfway would make a
    // screenshot show a colour the screen never rests in.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    fs::remove_all(pattern);
    return result;
}
