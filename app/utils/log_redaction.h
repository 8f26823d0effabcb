#pragma once

// The last line of defence for what the app writes to a log or the console: VPN client ids,
// device ids, tokens and passwords are masked before a line leaves the app, whoever wrote it.
// Callers still keep secrets out of their lines; this catches what slips through (an error text
// that quotes a request body, a native log tail that repeats the Xray configuration).
#include <cstddef>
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

inline constexpr std::size_t kLoggedAnswerBytes = 1024;

// A service's answer as an error text that is logged may quote it: at most kLoggedAnswerBytes of
// it (cut between characters and ended with "…" when longer), masked as redactSecrets does and,
// beyond that, rid of what the admin API's answers carry about people and servers: the values of
// the keys "code" (a user's access code) and "ssh_key", and every e-mail address, become "****"
// ("ssh_password" is a password already).
std::string loggableAnswer(std::string_view answer);

}  // namespace vorn
