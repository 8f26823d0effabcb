/*
 * Builds the window of keyboard shortcuts from GtkBuilder XML assembled in memory and attaches it
 * to an application window. windowXml() joins two groups, each written by groupXml() with titles
 * read from kit::texts() at that moment, so a change of language needs a new install.
 * installShortcutsWindow() parses the XML, swaps the help overlay and binds the key.
 * showShortcutsWindow() only activates the window's action, so it depends on an earlier install.
 */
#include "app/ui/connection/shortcuts_window.h"

#include <glibmm/markup.h>
#include <gtk/gtk.h>
#include <gtkmm/builder.h>
#include <gtkmm/shortcutswindow.h>

#include <string>
#include <utility>
#include <vector>

#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

// GTK 3 builds the window's parts hidden unless told otherwise.
constexpr char kVisible[] = "<property name=\"visible\">True</property>";

// One row of a group. The accelerator may hold several alternatives separated by a space: "F5
// <Primary>r" shows both keys for one title.
struct Shortcut {
    const char* accelerator;
    std::string title;
};

std::string groupXml(const std::string& title, const std::vector<Shortcut>& shortcuts) {
    std::string xml = "<child><object class=\"GtkShortcutsGroup\">" + std::string(kVisible) +
                      "<property name=\"title\">" + Glib::Markup::escape_text(title).raw() +
                      "</property>";
    for (const Shortcut& shortcut : shortcuts) {
        xml += "<child><object class=\"GtkShortcutsShortcut\">" + std::string(kVisible) +
               "<property name=\"accelerator\">";
        // Accelerators carry angle brackets, so unescaped they would be read as tags: "<Primary>q"
        // has to enter the XML as "&lt;Primary&gt;q".
        xml += Glib::Markup::escape_text(shortcut.accelerator).raw();
        xml += "</property><property name=\"title\">" +
               Glib::Markup::escape_text(shortcut.title).raw() + "</property></object></child>";
    }
    return xml + "</object></child>";
}

// Every key here is one the window answers: WindowActions' back and refresh, Escape of the page
// frame and the drawer, this window's own, and the desktop integration's quit.
std::string windowXml() {
    const auto& texts = kit::texts();
    std::string xml =
        "<interface><object class=\"GtkShortcutsWindow\" id=\"shortcuts\"><property "
        "name=\"modal\">True</property><child><object class=\"GtkShortcutsSection\"><property "
        "name=\"section-name\">main</property><property name=\"visible\">True</property>";
    xml += groupXml(texts.shortcutsGeneral(), {{"<Primary>question", texts.shortcutShowShortcuts()},
                                               {"<Primary>q", texts.shortcutQuit()}});
    xml += groupXml(texts.shortcutsNavigation(), {{"<Alt>Left", texts.shortcutGoBack()},
                                                  {"F5 <Primary>r", texts.shortcutRefresh()},
                                                  {"Escape", texts.shortcutCloseOrBack()}});
    return xml + "</object></child></object></interface>";
}

}  // namespace

void installShortcutsWindow(Gtk::ApplicationWindow& window) {
    Glib::RefPtr<Gtk::Builder> builder = Gtk::Builder::create_from_string(windowXml());
    Gtk::ShortcutsWindow* shortcuts = nullptr;
    builder->get_widget("shortcuts", shortcuts);
    // The application window keeps it from now on; the one before, a window of its own, goes.
    Gtk::ShortcutsWindow* before = window.get_help_overlay();
    window.set_help_overlay(*shortcuts);
    if (before != nullptr) {
        gtk_widget_destroy(before->Gtk::Widget::gobj());
    }
    // A window not yet added to an application returns null here; the overlay is then installed
    // but no key is bound by this call.
    if (Glib::RefPtr<Gtk::Application> application = window.get_application()) {
        application->set_accels_for_action("win.show-help-overlay", {"<Primary>question"});
    }
}

void showShortcutsWindow(Gtk::Widget& inside) {
    // get_toplevel() returns the topmost widget even when that is no window, so the cast fails for
    // a widget not yet placed in one and nothing happens.
    if (auto* window = dynamic_cast<Gtk::ApplicationWindow*>(inside.get_toplevel())) {
        window->activate_action("show-help-overlay");
    }
}

}  // namespace vorn::ui
