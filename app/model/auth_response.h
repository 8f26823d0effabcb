#pragma once

// The user part of an authentication answer. The tokens are read by the auth state, not kept
// here, so this record can be logged or cached without carrying a secret.
#include "app/model/json.h"
#include "app/model/user.h"

namespace vorn {

struct AuthResponse {
    User user;

    bool operator==(const AuthResponse&) const = default;
};

// Requires "accessToken" to be a text and "user" an object read with userFromJson; throws
// RecordFormatError otherwise.
AuthResponse authResponseFromJson(const Json& json);

}  // namespace vorn
