#pragma once

// Error texts used in more than one place: the REST transport, the auth service, the error mapper
// and the engine channel. The user-facing ones are English in every interface language, so they
// live here rather than in the text catalogue.
#include <string_view>

namespace vorn::error_texts {

inline constexpr std::string_view kTimeout =
    "The server is taking too long to respond. Please try again.";
inline constexpr std::string_view kSomethingWentWrong =
    "Something went wrong. Please wait and try again.";
inline constexpr std::string_view kNoInternet = "There is no internet connection.";
inline constexpr std::string_view kSecureConnectionFailed =
    "A secure connection could not be established. Please try again.";
inline constexpr std::string_view kSessionExpired =
    "Your session has expired. Please sign in again.";
inline constexpr std::string_view kInvalidResponse = "The server returned an invalid response.";
inline constexpr std::string_view kRedirected = "The service answered with a redirect.";

inline constexpr std::string_view kVpnOperationTimeout =
    "The VPN operation took too long. Please try again.";
// Technical text of the engine channel's time limit; for the log only.
inline constexpr std::string_view kNativeChannelTimeout = "Native channel call timed out.";

}  // namespace vorn::error_texts
