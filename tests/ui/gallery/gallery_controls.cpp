/*
 * Finds, operates and inspects the controls of the running GTK program by walking the widget trees
 * of its toplevel windows. One depth-first walk serves everything: the search by spoken name, the
 * spinner check, the layout check and the list of label texts each pass it their own visitor. The
 * waiting functions repeat such a walk until it gives the wanted result or the limit passes. A
 * step that times out fails the test with an expectation, so control still returns to the caller.
 */
#include "tests/ui/gallery/gallery_controls.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/main_loop_wait.h"

namespace gallery {
namespace {

using vorn::test_service::runLoopFor;
using vorn::test_service::runLoopUntil;

// Visits every widget drawn on screen, window by window, internal children included; `visit`
// returns true to stop.
bool visitShowing(GtkWidget* widget, const std::function<bool(GtkWidget*)>& visit) {
    // Drawable means visible and mapped. A widget that is not cuts off its whole subtree, so the
    // hidden pages of a stack are not searched.
    if (!gtk_widget_is_drawable(widget)) {
        return false;
    }
    if (visit(widget)) {
        return true;
    }
    if (!GTK_IS_CONTAINER(widget)) {
        return false;
    }
    // gtk_container_forall cannot be ended early and takes a plain C callback. The state therefore
    // travels through the data pointer, and once `stopped` is set the remaining children are
    // passed over.
    struct Walk {
        const std::function<bool(GtkWidget*)>* visit;
        bool stopped = false;
    } walk{&visit};
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
            auto* state = static_cast<Walk*>(data);
            if (!state->stopped) {
                state->stopped = visitShowing(child, *state->visit);
            }
        },
        &walk);
    return walk.stopped;
}

bool visitScreen(const std::function<bool(GtkWidget*)>& visit) {
    GList* windows = gtk_window_list_toplevels();
    bool stopped = false;
    for (GList* item = windows; item != nullptr && !stopped; item = item->next) {
        stopped = visitShowing(GTK_WIDGET(item->data), visit);
    }
    // Frees only the list; the windows in it are not owned here.
    g_list_free(windows);
    return stopped;
}

bool screenIsBusy() {
    return visitScreen([](GtkWidget* widget) {
        // Stays FALSE for anything but a spinner, so the walk goes on until it meets one that
        // turns.
        gboolean active = FALSE;
        if (GTK_IS_SPINNER(widget)) {
            g_object_get(widget, "active", &active, nullptr);
        }
        return active == TRUE;
    });
}

}  // namespace

std::string spokenName(GtkWidget* widget) {
    AtkObject* accessible = gtk_widget_get_accessible(widget);
    const char* name = atk_object_get_name(accessible);
    if (name != nullptr && *name != '\0') {
        return name;
    }
    // Without a name of its own, a widget such as an entry is known by the label that points to
    // it. The set is a new reference, while the relation and its targets belong to it, so the name
    // is copied before the set is released.
    AtkRelationSet* relations = atk_object_ref_relation_set(accessible);
    std::string spoken;
    AtkRelation* labelled =
        atk_relation_set_get_relation_by_type(relations, ATK_RELATION_LABELLED_BY);
    if (labelled != nullptr) {
        GPtrArray* targets = atk_relation_get_target(labelled);
        // Only the first labelling target counts, even if there are several.
        if (targets->len > 0) {
            const char* label = atk_object_get_name(ATK_OBJECT(g_ptr_array_index(targets, 0)));
            spoken = label != nullptr ? label : "";
        }
    }
    g_object_unref(relations);
    return spoken;
}

GtkWidget* findShowing(GType type, std::string_view name) {
    GtkWidget* found = nullptr;
    visitScreen([&](GtkWidget* widget) {
        // The type is tested first, so names are worked out only for candidates. The name must
        // match exactly, including case.
        if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type) && spokenName(widget) == name) {
            found = widget;
        }
        return found != nullptr;
    });
    return found;
}

GtkWidget* waitForShowing(GType type, std::string_view name, std::chrono::milliseconds limit) {
    GtkWidget* found = nullptr;
    const bool shown = runLoopUntil(
        [&] {
            // Searched anew at each check, because the program may replace its widgets while the
            // loop runs.
            found = findShowing(type, name);
            return found != nullptr;
        },
        limit);
    // The screen's texts are gathered only when the expectation fails. The caller then gets
    // nullptr and has to check for it.
    EXPECT_TRUE(shown) << g_type_name(type) << " '" << name
                       << "' never showed; on screen:" << textsOnScreen();
    return found;
}

void press(std::string_view name) {
    GtkWidget* button = waitForShowing(GTK_TYPE_BUTTON, name);
    // The wait has already reported the failure.
    if (button == nullptr) {
        return;
    }
    // A button can be on screen before it accepts input. Sensitivity here includes that of its
    // parents, so a disabled container holds the button back too.
    EXPECT_TRUE(runLoopUntil([button] { return gtk_widget_is_sensitive(button) == TRUE; }))
        << "'" << name << "' never became pressable";
    gtk_button_clicked(GTK_BUTTON(button));
}

void typeInto(std::string_view name, const std::string& text) {
    GtkWidget* field = waitForShowing(GTK_TYPE_ENTRY, name);
    if (field != nullptr) {
        // Replaces whatever the field held instead of adding to it.
        gtk_entry_set_text(GTK_ENTRY(field), text.c_str());
    }
}

void waitUntilSettled(std::chrono::milliseconds limit) {
    // One moment without a spinner is enough to end this wait, which is why the loop runs on a
    // little afterwards.
    EXPECT_TRUE(runLoopUntil([] { return !screenIsBusy(); }, limit))
        << "still busy; on screen:" << textsOnScreen();
    // Late replies and the frames they cause.
    runLoopFor(std::chrono::milliseconds(300));
}

std::string layoutFaults() {
    std::string faults;
    visitScreen([&faults](GtkWidget* widget) {
        const std::string type = G_OBJECT_TYPE_NAME(widget);
        // A clamp gives its child at least the child's minimum width, cap or not.
        if (type == "HdyClamp" && gtk_bin_get_child(GTK_BIN(widget)) != nullptr) {
            // With a cap of 600 and content that needs 640, the child is allocated 640 and the
            // fault reads " [a column 640 wide, capped at 600]".
            gint cap = 0;
            g_object_get(widget, "maximum-size", &cap, nullptr);
            const int width = gtk_widget_get_allocated_width(gtk_bin_get_child(GTK_BIN(widget)));
            if (width > cap) {
                faults += " [a column " + std::to_string(width) + " wide, capped at " +
                          std::to_string(cap) + "]";
            }
        }
        // Only windows set as transient for another are measured, which leaves the main window
        // out.
        if (GTK_IS_WINDOW(widget) && gtk_window_get_transient_for(GTK_WINDOW(widget)) != nullptr) {
            int needed = 0;
            int natural = 0;
            gtk_widget_get_preferred_width(widget, &needed, &natural);
            const int width = gtk_widget_get_allocated_width(widget);
            // Compares the width given with the minimum, not the natural width: a dialog of 400
            // whose content needs 450 is a fault, while one of 450 that would like 500 is not.
            if (width < needed) {
                const char* title = gtk_window_get_title(GTK_WINDOW(widget));
                faults += std::string(" [window '") + (title != nullptr ? title : "") + "' " +
                          std::to_string(width) + " wide, its content needs " +
                          std::to_string(needed) + "]";
            }
        }
        // Never stops the walk, so one pass collects the faults of all windows.
        return false;
    });
    return faults;
}

std::string textsOnScreen() {
    std::string texts;
    visitScreen([&texts](GtkWidget* widget) {
        if (GTK_IS_LABEL(widget)) {
            // Labels reading "Later" and "Menu" give " [Later] [Menu]", in the order of the walk;
            // the brackets make an empty label visible as " []".
            texts += std::string(" [") + gtk_label_get_text(GTK_LABEL(widget)) + "]";
        }
        return false;
    });
    return texts;
}

}  // namespace gallery
