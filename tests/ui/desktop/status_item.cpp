/*
 * Reads a status item and its menu over D-Bus and sends clicks to it, asking the other process
 * afresh on each call and caching nothing. The item's "Menu" property gives the object path that
 * both the layout request and the click event are sent to. Labels, lookup by label and clicks all
 * build on one parsed list of top-level menu entries. A failed read turns into an empty value
 * instead of an error.
 */
#include "tests/ui/desktop/status_item.h"

#include <gio/gio.h>

namespace desktop_test {
namespace {

using test_support::callAndWait;
using test_support::VariantPtr;

constexpr char kMenuInterface[] = "com.canonical.dbusmenu";

// Addresses the bus daemon itself, which knows the connected names and their processes, not a peer
// on the bus.
VariantPtr busCall(const char* method, GVariant* parameters) {
    return callAndWait("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       method, parameters);
}

}  // namespace

VariantPtr StatusItem::property(const char* name) const {
    VariantPtr reply = callAndWait(busName_, kItemPath, "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (!reply) {
        return nullptr;
    }
    // "Get" wraps its result in a variant; "(v)" unwraps it and hands over a reference, which the
    // returned pointer then releases.
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    return VariantPtr(value, g_variant_unref);
}

std::string StatusItem::text(const char* name) const {
    VariantPtr value = property(name);
    return value ? g_variant_get_string(value.get(), nullptr) : "";
}

std::vector<MenuEntry> StatusItem::menu() const {
    std::vector<MenuEntry> entries;
    // Parent 0 is the menu's root, depth -1 asks for all levels, and the empty name list asks for
    // every property.
    VariantPtr layout =
        callAndWait(busName_, text("Menu"), kMenuInterface, "GetLayout",
                    g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!layout) {
        return entries;
    }
    // The reply is (revision, layout), and a layout node is (id, properties, children), hence
    // child 1 here and child 2 below. Only the root's direct children become entries.
    GVariant* root = g_variant_get_child_value(layout.get(), 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize index = 0; index < g_variant_n_children(children); ++index) {
        GVariant* boxed = g_variant_get_child_value(children, index);
        GVariant* child = g_variant_get_variant(boxed);
        MenuEntry entry;
        g_variant_get_child(child, 0, "i", &entry.id);
        GVariant* properties = g_variant_get_child_value(child, 1);
        // "&s" borrows the string from `properties`, so it is copied into the entry before that
        // variant is released.
        const gchar* label = nullptr;
        if (g_variant_lookup(properties, "label", "&s", &label)) {
            entry.label = label;
        }
        // A menu may leave out properties that have their default value, so a missing "enabled"
        // means enabled.
        gboolean enabled = TRUE;
        if (g_variant_lookup(properties, "enabled", "b", &enabled)) {
            entry.enabled = enabled != FALSE;
        }
        const gchar* type = nullptr;
        entry.separator =
            g_variant_lookup(properties, "type", "&s", &type) && g_strcmp0(type, "separator") == 0;
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
        entries.push_back(entry);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    return entries;
}

std::vector<std::string> StatusItem::menuLabels() const {
    std::vector<std::string> labels;
    for (const MenuEntry& item : menu()) {
        labels.push_back(item.separator ? "---" : item.label);
    }
    return labels;
}

std::optional<MenuEntry> StatusItem::entry(const std::string& label) const {
    // The first match in menu order wins when labels repeat.
    for (const MenuEntry& item : menu()) {
        if (item.label == label) {
            return item;
        }
    }
    return std::nullopt;
}

bool StatusItem::click(const std::string& label) const {
    const std::optional<MenuEntry> item = entry(label);
    if (!item) {
        return false;
    }
    // The id comes from the layout fetched just above. The event's arguments are id, event type,
    // data and timestamp.
    callAndWait(busName_, text("Menu"), kMenuInterface, "Event",
                g_variant_new("(isvu)", item->id, "clicked", g_variant_new_int32(0), 0u));
    return true;
}

std::string ownBusName() {
    // Held for the whole run: the process's shared connection, and with it its name, would go
    // with its last reference.
    static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return g_dbus_connection_get_unique_name(bus);
}

std::string busNameOfProcess(int pid) {
    VariantPtr names = busCall("ListNames", nullptr);
    if (!names) {
        return "";
    }
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    std::string found;
    g_variant_get(names.get(), "(as)", &iter);
    // `found` is tested first, so the loop ends without fetching another name. "&s" borrows each
    // name, so stopping early leaves nothing to free but the iterator.
    while (found.empty() && g_variant_iter_loop(iter, "&s", &name)) {
        // Unique names begin with ':', as in ":1.42"; well-known names are skipped, so the result
        // is a connection's own name.
        if (name[0] != ':') {
            continue;
        }
        VariantPtr owner = busCall("GetConnectionUnixProcessID", g_variant_new("(s)", name));
        guint32 ownerPid = 0;
        // A connection can leave the bus between the two calls; without an answer its name is
        // passed over.
        if (owner) {
            g_variant_get(owner.get(), "(u)", &ownerPid);
        }
        if (owner && static_cast<int>(ownerPid) == pid) {
            found = name;
        }
    }
    g_variant_iter_free(iter);
    return found;
}

}  // namespace desktop_test
