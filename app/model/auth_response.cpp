/*
 * Checks that the answer holds a text "accessToken" and then an object "user", and returns only
 * the user; the token's value is never copied out.
 */
#include "app/model/auth_response.h"

#include "app/model/json_fields.h"

namespace vorn {

AuthResponse authResponseFromJson(const Json& json) {
    const json_fields::FieldReader reader(json, "AuthResponse");
    const Json* token = reader.find("accessToken");
    if (token == nullptr || !token->is_string()) {
        reader.fail("accessToken", "a text");
    }
    const Json* user = reader.find("user");
    if (user == nullptr || !user->is_object()) {
        reader.fail("user", "an object");
    }
    return AuthResponse{userFromJson(*user)};
}

}  // namespace vorn
