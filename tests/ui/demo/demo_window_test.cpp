// Runs the host application in-process under Xvfb against the demo service, as scripts/run
// does, and waits until the window shows the demo seed's servers: signed out, the main page
// fetches the list, tests every server's latency against the demo's loopback ports and shows
// the fastest one.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "demo_service/demo_service.h"
#include "host/my_application.h"
#include "host/v2ray_channel_linux.h"
#include "tests/support/engine_fixture.h"

namespace engine_test {
namespace {

void CollectLabels(GtkWidget* widget, std::set<std::string>* labels) {
    if (GTK_IS_LABEL(widget)) {
        labels->insert(gtk_label_get_text(GTK_LABEL(widget)));
    }
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) {
                CollectLabels(child, static_cast<std::set<std::string>*>(data));
            },
            labels);
    }
}

struct Watch {
    GApplication* application;
    std::set<std::string> labels;
    bool seen = false;
    int ticks = 0;
};

constexpr int kTickMs = 100;
// The latency test alone waits 2 s for the server that never answers.
constexpr int kPatienceTicks = 600;

class DemoWindowTest : public EngineWorld {
  protected:
    void SetUp() override {
        g_setenv("VORN_VPN_API_BASE_URL", demo.baseUrl().c_str(), TRUE);
        g_v2ray_engine = std::make_unique<V2RayEngineLinux>(options);
    }
    void TearDown() override { g_v2ray_engine.reset(); }

    vorn::demo::DemoService demo;
};

TEST_F(DemoWindowTest, TheWindowShowsTheSeedServersOfTheDemoService) {
    MyApplication* application = my_application_new();
    Watch watch{G_APPLICATION(application), {}};
    g_timeout_add(
        kTickMs,
        [](gpointer data) -> gboolean {
            auto* state = static_cast<Watch*>(data);
            GList* windows = gtk_application_get_windows(GTK_APPLICATION(state->application));
            std::set<std::string> labels;
            for (GList* item = windows; item != nullptr; item = item->next) {
                CollectLabels(GTK_WIDGET(item->data), &labels);
            }
            state->labels = labels;
            state->seen = labels.count("Demo Local") > 0;
            if (!state->seen && ++state->ticks < kPatienceTicks) {
                return G_SOURCE_CONTINUE;
            }
            // The application's own list loses a window as it goes, and a dialog goes with the
            // window it belongs to: destroy from a list of our own, holding each window.
            std::vector<GtkWidget*> open;
            for (GList* item = windows; item != nullptr; item = item->next) {
                open.push_back(GTK_WIDGET(g_object_ref(item->data)));
            }
            for (GtkWidget* window : open) {
                gtk_widget_destroy(window);
                g_object_unref(window);
            }
            return G_SOURCE_REMOVE;
        },
        &watch);

    char program[] = "vorn_vpn";
    char* argv[] = {program, nullptr};
    const int status = g_application_run(G_APPLICATION(application), 1, argv);
    g_object_unref(application);

    EXPECT_EQ(status, 0);
    std::string shown;
    for (const std::string& label : watch.labels) {
        shown += " [" + label + "]";
    }
    EXPECT_TRUE(watch.seen) << "labels:" << shown;
}

}  // namespace
}  // namespace engine_test
