#include "app/model/json.h"

#include <string>

namespace vorn {

Json parseJson(std::string_view text) {
    // The parser keeps its own stack, but copying, comparing and writing a tree recurse once per
    // level, so a hostile answer of a few megabytes of "[" would overflow the stack later on.
    // The bound stops the parse at the first container too deep, before anything is built below
    // it.
    const Json::parser_callback_t boundDepth = [](int depth, Json::parse_event_t event, Json&) {
        const bool opens =
            event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= kMaxJsonDepth) {
            throw JsonSyntaxError("JSON nested deeper than " + std::to_string(kMaxJsonDepth) +
                                  " levels");
        }
        return true;
    };
    try {
        return Json::parse(text, boundDepth);
    } catch (const Json::parse_error& error) {
        throw JsonSyntaxError("Invalid JSON at byte " + std::to_string(error.byte));
    } catch (const Json::exception&) {
        // A number beyond the range of a double, which the parser reports apart and with the
        // text around it.
        throw JsonSyntaxError("Invalid JSON: a value out of range");
    }
}

}  // namespace vorn
