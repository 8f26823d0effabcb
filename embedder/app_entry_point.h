/* The one exported C entry point of libapp.so, which the embedder calls once the host window
 * exists. The app builds its widget tree into `view` and reaches the host only through
 * `messenger` (method channels). Both pointers, and `entrypoint_arguments` (NULL-terminated, the
 * command line without the program name), are valid during the call; copy what must outlive it
 * (an embedder::Messenger is a cheap handle meant to be copied). */
#pragma once

#include <gtk/gtk.h>

#ifdef __cplusplus
namespace embedder {
class Messenger;
}
typedef embedder::Messenger VornMessenger;
#else
typedef struct VornMessenger VornMessenger;
#endif

G_BEGIN_DECLS

#define VORN_APP_ENTRY_POINT_SYMBOL "vorn_app_main"

typedef void (*VornAppEntryPoint)(gchar** entrypoint_arguments, GtkContainer* view,
                                  VornMessenger* messenger);

__attribute__((visibility("default"))) void vorn_app_main(gchar** entrypoint_arguments,
                                                          GtkContainer* view,
                                                          VornMessenger* messenger);

G_END_DECLS
