// The route helper's state file, as the engine reads it: the helper writes it as root into its
// own directory under /run (see docs/architecture.md, security rule 2).
#pragma once

#include <cstddef>
#include <string>

#include "route_helper/protocol.h"

namespace route_state {

inline constexpr const char* kRouteStatePath = route_helper::protocol::kStateFilePath;
inline constexpr std::size_t kMaxBytes = route_helper::protocol::kStateFileMaxBytes;

// The file's text; empty when there is none, or it is not a regular file of root's, or it is
// larger than kMaxBytes. Opening never blocks and never follows a link.
std::string Read(const std::string& path);

}  // namespace route_state
