#include "app/services/service_json.h"

#include <glib.h>

#include "app/model/json_fields.h"

namespace vorn {
namespace {

// The text form of a value for a message; null counts as empty.
std::string messageText(const Json& value) {
    return value.is_null() ? std::string() : trimmedText(json_fields::textForm(value));
}

}  // namespace

Json parseJson(std::string_view text) {
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& error) {
        throw JsonSyntaxError("Invalid JSON at byte " + std::to_string(error.byte));
    }
}

std::string jsonText(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string trimmedText(std::string_view text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (!g_utf8_validate(begin, static_cast<gssize>(text.size()), nullptr)) {
        const auto first = text.find_first_not_of(" \t\n\v\f\r");
        if (first == std::string_view::npos) {
            return {};
        }
        return std::string(text.substr(first, text.find_last_not_of(" \t\n\v\f\r") - first + 1));
    }
    while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) {
        begin = g_utf8_next_char(begin);
    }
    while (end > begin) {
        const char* previous = g_utf8_prev_char(end);
        if (!g_unichar_isspace(g_utf8_get_char(previous))) {
            break;
        }
        end = previous;
    }
    return std::string(begin, end);
}

std::string _extractMessage(const Json& object, std::string_view fallback) {
    if (!object.is_object()) {
        return std::string(fallback);
    }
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
