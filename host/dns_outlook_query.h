// Asks the route helper which DNS mode a session would use (`dns-mode`, which changes nothing
// and takes no lock), from the main loop and without blocking it: the setup check answers with
// it, and a helper that is slow to answer must not freeze the window.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/child_environment.h"
#include "host/route_helper_call.h"

using DnsOutlookDone = std::function<void(std::optional<route_helper_call::DnsOutlook>)>;

// Runs `helper` with `dns-mode` and only `environment`; `done` runs once on the thread-default
// main context: with the outlook, or nullopt when the helper could not be run, named no mode or
// had not answered within `limit_ms` (it is left to end by itself: a set-user-ID child cannot be
// signalled by us).
void QueryDnsOutlook(const std::string& helper, const ChildEnvironment& environment, int limit_ms,
                     DnsOutlookDone done);
