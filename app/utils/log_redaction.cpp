#include "app/utils/log_redaction.h"

#include <glib.h>

#include <memory>
#include <string>
#include <vector>

namespace vorn {
namespace {

constexpr std::string_view kMask = "****";

using Masker = std::string (*)(const GMatchInfo* match);

std::string group(const GMatchInfo* match, int index) {
    gint start = -1;
    gint end = -1;
    if (!g_match_info_fetch_pos(match, index, &start, &end) || start < 0) {
        return {};
    }
    const gchar* subject = g_match_info_get_string(match);
    return std::string(subject + start, static_cast<std::size_t>(end - start));
}

// Four characters are enough to tell two ids apart in a log and too few to use one.
std::string keepPrefix(const GMatchInfo* match) {
    return group(match, 0).substr(0, 4) + std::string(kMask);
}

std::string maskBearer(const GMatchInfo* match) {
    return group(match, 1) + std::string(kMask);
}

// Groups: 1 the key with its quotes and separator, 2 the opening quote of the value, if any
// (the closing one is not part of the match).
std::string maskKeyValue(const GMatchInfo* match) {
    return group(match, 1) + group(match, 2) + std::string(kMask);
}

std::string maskWhole(const GMatchInfo*) {
    return std::string(kMask);
}

// A key matched by `keys` with its quotes and separator, then its value (or the first element of
// a list): a quoted text up to its closing quote (a JSON string may hold escaped quotes), or a
// bare word. A value cut off by the end of the text is masked up to that end.
std::string keyValuePattern(std::string_view keys) {
    return R"((["']?)" + std::string(keys) +
           R"(["']?\s*[:=]\s*\[?\s*)(["']?)(?:(?<=")(?:[^"\\]|\\.)*+|(?<=')(?:[^'\\]|\\.)*+|[^\s"'&,;}]+))";
}

struct RegexUnref {
    void operator()(GRegex* regex) const { g_regex_unref(regex); }
};

using RegexPtr = std::unique_ptr<GRegex, RegexUnref>;

struct Rule {
    RegexPtr regex;
    Masker masker;
};

class Rules {
  public:
    Rules& add(const std::string& pattern, Masker masker) {
        // Raw bytes: a native log tail need not be valid UTF-8, and the patterns are ASCII.
        auto flags =
            static_cast<GRegexCompileFlags>(G_REGEX_CASELESS | G_REGEX_RAW | G_REGEX_OPTIMIZE);
        rules_.push_back(Rule{
            RegexPtr(g_regex_new(pattern.c_str(), flags, G_REGEX_MATCH_DEFAULT, nullptr)), masker});
        return *this;
    }

    std::string apply(std::string text) const {
        for (const Rule& rule : rules_) {
            gchar* replaced = g_regex_replace_eval(
                rule.regex.get(), text.data(), static_cast<gssize>(text.size()), 0,
                G_REGEX_MATCH_DEFAULT, appendMasked, const_cast<Rule*>(&rule), nullptr);
            if (replaced != nullptr) {
                text = replaced;
                g_free(replaced);
            }
        }
        return text;
    }

  private:
    static gboolean appendMasked(const GMatchInfo* match, GString* result, gpointer rule) {
        std::string masked = static_cast<const Rule*>(rule)->masker(match);
        g_string_append_len(result, masked.data(), static_cast<gssize>(masked.size()));
        return FALSE;
    }

    std::vector<Rule> rules_;
};

// Key-value pairs first, so a token under a named key is masked whole, not by its shape.
const Rules& secretRules() {
    static const Rules rules = std::move(
        Rules()
            .add(keyValuePattern("[a-z_]*(?:password|token|secret)[a-z_]*"), maskKeyValue)
            .add(R"((\bBearer\s+)[^\s"',;]+)", maskBearer)
            .add(R"(\beyJ[a-z0-9_-]+\.[a-z0-9_-]+\.[a-z0-9_-]*)", keepPrefix)
            .add(
                R"((?<![0-9a-z])[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}(?![0-9a-z]))",
                keepPrefix)
            .add(R"((?<![0-9a-z])[0-9a-f]{32,}(?![0-9a-z]))", keepPrefix));
    return rules;
}

// Exact keys: "country_code" or "error_code" say nothing about a person.
const Rules& answerRules() {
    static const Rules rules = std::move(
        Rules()
            .add(keyValuePattern(R"((?<![a-z0-9_])(?:code|ssh_key)(?![a-z0-9_]))"), maskKeyValue)
            .add(R"([a-z0-9._%+-]+@[a-z0-9-]+(?:\.[a-z0-9-]+)*)", maskWhole));
    return rules;
}

// The longest prefix of `text` of at most `bytes` bytes that ends between two UTF-8 characters.
std::string_view wholeCharacters(std::string_view text, std::size_t bytes) {
    if (bytes >= text.size()) {
        return text;
    }
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

}  // namespace

std::string redactSecrets(std::string_view text) {
    return secretRules().apply(std::string(text));
}

std::string loggableAnswer(std::string_view answer) {
    // Masked before the final cut, on a little more than is kept, so that an address or value
    // that runs across the cut is still seen whole by the rules; no address is longer than the
    // margin. The masking's work is bounded as well, whatever the answer's size.
    constexpr std::size_t kMargin = 256;
    const std::string_view looked = answer.substr(0, kLoggedAnswerBytes + kMargin);
    std::string masked = answerRules().apply(redactSecrets(looked));
    if (masked.size() <= kLoggedAnswerBytes && looked.size() == answer.size()) {
        return masked;
    }
    return std::string(wholeCharacters(masked, kLoggedAnswerBytes)) + "…";
}

}  // namespace vorn
