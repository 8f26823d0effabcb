/*
 * Turns JSON into text in both directions of a request: whole bodies for sending, and one readable
 * message out of an error answer.
 */
#include "app/services/service_json.h"

#include <glib.h>

#include "app/core/text.h"
#include "app/model/json_fields.h"

namespace vorn {
namespace {

// The text form of a value for a message; null counts as empty.
std::string messageText(const Json& value) {
    return value.is_null() ? std::string() : core::trimmedText(json_fields::textForm(value));
}

}  // namespace

std::string jsonText(const Json& value) {
    // An indent of -1 keeps everything on one line, and the false leaves non-ASCII characters
    // unescaped.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string _extractMessage(const Json& object, std::string_view fallback) {
    if (!object.is_object()) {
        return std::string(fallback);
    }
    // A null or blank "message" does not end the search: with "errors" holding {"email":
    // ["Taken"]}, the result is then "Taken".
    if (auto message = object.find("message"); message != object.end()) {
        if (std::string text = messageText(*message); !text.empty()) {
            return text;
        }
    }
    if (auto errors = object.find("errors"); errors != object.end() && errors->is_object()) {
        for (const auto& value : *errors) {
            if (value.is_array() && !value.empty()) {
                if (std::string text = messageText(value.front()); !text.empty()) {
                    return text;
                }
            }
            if (std::string text = messageText(value); !text.empty()) {
                return text;
            }
        }
    }
    return std::string(fallback);
}

}  // namespace vorn
