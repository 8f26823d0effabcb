// The helper's output lines, and the parsing and checking of every value that reaches a command
// or a rule.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "route_helper/helper.h"

namespace route_helper {

// stdout and stderr usually share one log file; flushing every line keeps their order.
void writeLine(FILE* stream, const std::string& line) {
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void info(const std::string& text) {
    writeLine(stdout, "[helper] " + text);
}

void notice(const std::string& text) {
    writeLine(stderr, "[helper] " + text);
}

std::string trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return "";
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

// Every address that reaches a command or a rule is parsed and printed anew, so only the
// canonical text of a real address of the family is ever passed on.
std::optional<std::string> canonicalAddress(int family, const std::string& text) {
    unsigned char binary[sizeof(in6_addr)];
    char printed[INET6_ADDRSTRLEN];
    if (inet_pton(family, text.c_str(), binary) != 1 ||
        inet_ntop(family, binary, printed, sizeof printed) == nullptr) {
        return std::nullopt;
    }
    return std::string(printed);
}

// Interface names as the kernel allows them: 1-15 bytes, not "." or "..", no "/", ":" or white
// space. Interface names come from `ip` output and from the state file; nothing else can name a
// real interface. Commands get them as arguments of their own (no shell), and after "--" where
// the command parses options, so a name that begins with "-" is never read as an option.
bool isInterfaceName(const std::string& name) {
    if (name.empty() || name.size() > 15 || name == "." || name == "..") {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == ':' || c == '\0' || std::isspace(static_cast<unsigned char>(c));
    });
}

std::string joinCsv(const std::vector<std::string>& items) {
    std::string joined;
    for (size_t i = 0; i < items.size(); ++i) {
        joined += (i == 0 ? "" : ",") + items[i];
    }
    return joined;
}

std::vector<std::string> splitCsv(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto end = comma == std::string::npos ? text.size() : comma;
        const std::string item = trim(text.substr(start, end - start));
        if (!item.empty()) {
            items.push_back(item);
        }
        start = end + 1;
    }
    return items;
}

void appendUnique(std::vector<std::string>& list, const std::string& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) {
        list.push_back(item);
    }
}

// Only the addresses of the family that parse; a hand-edited state cannot put text into a rule.
std::vector<std::string> canonicalList(int family, const std::vector<std::string>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) {
        if (const auto address = canonicalAddress(family, item)) {
            appendUnique(result, *address);
        }
    }
    return result;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool isNumber(const std::string& text, size_t most) {
    return !text.empty() && text.size() <= most &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number field; anything but plain decimal digits reads as 0 (no owner, no id).
unsigned long long decimal(const std::string& text) {
    return isNumber(text, 20) ? std::strtoull(text.c_str(), nullptr, 10) : 0;
}

}  // namespace route_helper
