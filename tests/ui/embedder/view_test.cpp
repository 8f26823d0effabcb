// Tests the view under Xvfb with a stand-in app library: the view runs the library's entry point
// with the project's arguments, the view and a messenger that reaches the host's channels, and it
// shows the reason when the library cannot be loaded.
#include <gtest/gtest.h>

#include "embedder/method_channel.h"
#include "embedder/vorn_view.h"

namespace {

// The list from gtk_container_get_children belongs to the caller, but the widgets in it do not:
// only the list is freed, and the returned child stays valid while the container holds it. An
// empty container gives nullptr, which the tests poll for.
GtkWidget* FirstChild(GtkWidget* container) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(container));
    GtkWidget* first = children != nullptr ? GTK_WIDGET(children->data) : nullptr;
    g_list_free(children);
    return first;
}

class ViewTest : public ::testing::Test {
  protected:
    // gtk_init_check returns FALSE when there is no display, so the suite fails here instead of
    // the process ending, as gtk_init would do.
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

    // The window owns the view, so the returned pointer is good until the fixture's destructor
    // destroys the window.
    VornView* MakeView(const char* library) {
        VornProject* project = vorn_project_new();
        vorn_project_set_app_library_path(project, library);
        // The closing nullptr marks the end for the app's entry point, which walks the array. The
        // array itself is gone when MakeView returns, before the main loop starts the app.
        gchar* arguments[] = {const_cast<gchar*>("--flag"), const_cast<gchar*>("two words"),
                              nullptr};
        vorn_project_set_entrypoint_arguments(project, arguments);
        VornView* view = vorn_view_new(project);
        g_object_unref(project);
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        return view;
    }

    ~ViewTest() override {
        if (window != nullptr) {
            gtk_widget_destroy(window);
        }
    }

    // Stays nullptr in a test that never calls MakeView, hence the check in the destructor.
    GtkWidget* window = nullptr;
};

TEST_F(ViewTest, RunsTheAppWithArgumentsViewAndMessenger) {
    VornView* view = MakeView(TEST_APP_LIBRARY);

    VornPluginRegistrar* registrar =
        vorn_plugin_registry_get_registrar_for_plugin(VORN_PLUGIN_REGISTRY(view), "TestPlugin");
    EXPECT_STREQ(vorn_plugin_registrar_get_plugin_name(registrar), "TestPlugin");
    EXPECT_EQ(vorn_plugin_registrar_get_view(registrar), GTK_WIDGET(view));
    embedder::MethodChannel host(*vorn_plugin_registrar_get_messenger(registrar), "test/app",
                                 std::make_shared<embedder::StandardMethodCodec>());
    g_object_unref(registrar);
    embedder::EncodableValue received;
    // Set before the main loop first turns, so the handler is in place when the app sends "hello"
    // as it starts.
    host.SetMethodCallHandler([&](const std::shared_ptr<embedder::MethodCall>& call) {
        received = call->arguments();
        call->RespondSuccess("hello from the host");
    });
    EXPECT_EQ(FirstChild(GTK_WIDGET(view)), nullptr) << "the app starts from the main loop";

    GtkWidget* label = nullptr;
    // The child is fetched anew on each pass: it is nullptr until the app has started, then a
    // label that reads "waiting for the host" until the reply arrives.
    while (label == nullptr ||
           g_strcmp0(gtk_label_get_text(GTK_LABEL(label)), "hello from the host") != 0) {
        g_main_context_iteration(nullptr, TRUE);
        label = FirstChild(GTK_WIDGET(view));
    }
    // "two words" must arrive as one element: arguments are passed on whole, not split at spaces.
    EXPECT_EQ(received, embedder::EncodableValue(embedder::EncodableList{"--flag", "two words"}));
}

TEST_F(ViewTest, ShowsWhyTheAppCouldNotBeLoaded) {
    VornView* view = MakeView("/nonexistent/libapp.so");
    GtkWidget* label = nullptr;
    // The failure is reported from the main loop too, so the view is empty at first and its first
    // child is the label with the reason.
    while ((label = FirstChild(GTK_WIDGET(view))) == nullptr) {
        g_main_context_iteration(nullptr, TRUE);
    }
    EXPECT_NE(std::string(gtk_label_get_text(GTK_LABEL(label))).find("/nonexistent/libapp.so"),
              std::string::npos);
}

TEST_F(ViewTest, TheKeyboardFocusPassesIntoTheAppsControls) {
    // No app is needed here: the main loop is never run, and the test adds the controls itself.
    VornView* view = MakeView("/nonexistent/libapp.so");
    gtk_widget_grab_focus(GTK_WIDGET(view));
    ASSERT_TRUE(gtk_widget_is_focus(GTK_WIDGET(view))) << "the view holds the focus at first";

    GtkWidget* controls = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* first = gtk_button_new_with_label("first");
    GtkWidget* second = gtk_button_new_with_label("second");
    gtk_container_add(GTK_CONTAINER(controls), first);
    gtk_container_add(GTK_CONTAINER(controls), second);
    // Shown before they are added, because GTK gives the focus only to visible widgets and the
    // view must pass it on during the add.
    gtk_widget_show_all(controls);
    gtk_container_add(GTK_CONTAINER(view), controls);
    EXPECT_TRUE(gtk_widget_is_focus(first));
    // A focusable box around the controls would catch Tab and keep it; real key presses are
    // walked through the built app over the accessibility bus.
    EXPECT_FALSE(gtk_widget_get_can_focus(GTK_WIDGET(view)));
}

TEST_F(ViewTest, DefaultProjectLooksBesideTheExecutable) {
    VornProject* project = vorn_project_new();
    g_autofree gchar* self = g_file_read_link("/proc/self/exe", nullptr);
    g_autofree gchar* dir = g_path_get_dirname(self);
    // For an executable /opt/demo/view_test this gives /opt/demo/lib/libapp.so.
    g_autofree gchar* expected = g_build_filename(dir, "lib", "libapp.so", nullptr);
    EXPECT_STREQ(vorn_project_get_app_library_path(project), expected);
    // Without arguments the project still returns an array, holding just the closing nullptr, so
    // it can be walked without a null check.
    EXPECT_EQ(vorn_project_get_entrypoint_arguments(project)[0], nullptr);
    g_object_unref(project);
}

}  // namespace
