#pragma once

// The messenger the host handed to the app entry. Every channel of the app (the engine, the
// secure store, the URL opener) is made on it.
#include "embedder/messenger.h"

namespace vorn::platform {

// Called once by the app entry with the host's messenger.
void setAppMessenger(embedder::Messenger messenger);

// The messenger set by the app entry. Before that, a messenger of the app's own on which no
// channel has a handler, so every call is answered not-implemented, as by a host that lacks
// the channel.
embedder::Messenger appMessenger();

}  // namespace vorn::platform
