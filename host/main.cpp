#include "host/my_application.h"

int main(int argc, char** argv) {
    // Before any thread starts: the app changes LANGUAGE while it runs, and a variable that
    // exists is changed in place, never by moving the environment under GIO's threads (see
    // reserveLanguageVariable in app/theme/gtk_locale.h).
    g_setenv("LANGUAGE", "", FALSE);
    MyApplication* app = my_application_new();
    int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}
