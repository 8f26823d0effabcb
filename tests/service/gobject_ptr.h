#pragma once

// Owning pointer for GObject instances, so the test service never leaks or double-frees the
// server, messages and certificates it holds.
#include <glib-object.h>

#include <memory>

namespace vorn::test_service {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace vorn::test_service
