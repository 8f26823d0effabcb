#pragma once

// The last line of defence for what the app writes to a log or the console: VPN client ids,
// device ids, tokens and passwords are masked before a line leaves the app, whoever wrote it.
// Callers still keep secrets out of their lines; this catches what slips through (an error text
// that quotes a request body, a native log tail that repeats the Xray configuration).
#include <string>
#include <string_view>

namespace vorn {

// `text` with every secret masked:
// - UUIDs (VPN client ids) and runs of 32 or more hex digits (machine ids, device ids) keep
//   their first four characters, followed by "****";
// - JSON web tokens keep "eyJ" and the rest becomes "****"; "Bearer <token>" becomes
//   "Bearer ****";
// - the value of a key that names a password, token or secret ("password": "...",
//   access_token=...) becomes "****".
std::string redactSecrets(std::string_view text);

}  // namespace vorn
