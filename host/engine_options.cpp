#include "host/engine_options.h"

#include "host/host_settings.h"

EngineOptions DefaultEngineOptions() {
    EngineOptions options;
    options.ip_echo_url = LoadHostSettings().ip_echo_url;
    return options;
}
