/*
 * Deleters that let unique_ptr release GLib objects, errors and memory with the matching GLib
 * call.
 */
#pragma once

// Ownership of GLib references in C++ scopes.
#include <glib-object.h>

#include <memory>

namespace vorn::core {

// Drops one reference, so the pointer must hold a reference of its own.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

}  // namespace vorn::core
