#include "app/utils/log_redaction.h"

#include <glib.h>

#include <array>
#include <memory>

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

struct Rule {
    const char* pattern;
    Masker masker;
};

// Key-value pairs first, so a token under a named key is masked whole, not by its shape.
constexpr std::array kRules{
    Rule{
        R"((["']?[a-z_]*(?:password|token|secret)[a-z_]*["']?\s*[:=]\s*)(["']?)(?:(?<=")[^"]*|(?<=')[^']*|[^\s"'&,;}]+))",
        maskKeyValue},
    Rule{R"((\bBearer\s+)[^\s"',;]+)", maskBearer},
    Rule{R"(\beyJ[a-z0-9_-]+\.[a-z0-9_-]+\.[a-z0-9_-]*)", keepPrefix},
    Rule{R"((?<![0-9a-z])[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}(?![0-9a-z]))",
         keepPrefix},
    Rule{R"((?<![0-9a-z])[0-9a-f]{32,}(?![0-9a-z]))", keepPrefix},
};

struct RegexUnref {
    void operator()(GRegex* regex) const { g_regex_unref(regex); }
};
using RegexPtr = std::unique_ptr<GRegex, RegexUnref>;

const std::array<RegexPtr, kRules.size()>& compiledRules() {
    static const auto compiled = [] {
        std::array<RegexPtr, kRules.size()> regexes;
        // Raw bytes: a native log tail need not be valid UTF-8, and the patterns are ASCII.
        auto flags =
            static_cast<GRegexCompileFlags>(G_REGEX_CASELESS | G_REGEX_RAW | G_REGEX_OPTIMIZE);
        for (std::size_t i = 0; i < kRules.size(); ++i) {
            regexes[i].reset(g_regex_new(kRules[i].pattern, flags, G_REGEX_MATCH_DEFAULT, nullptr));
        }
        return regexes;
    }();
    return compiled;
}

gboolean appendMasked(const GMatchInfo* match, GString* result, gpointer rule) {
    std::string masked = static_cast<const Rule*>(rule)->masker(match);
    g_string_append_len(result, masked.data(), static_cast<gssize>(masked.size()));
    return FALSE;
}

}  // namespace

std::string redactSecrets(std::string_view text) {
    std::string result(text);
    const auto& regexes = compiledRules();
    for (std::size_t i = 0; i < kRules.size(); ++i) {
        gchar* replaced = g_regex_replace_eval(
            regexes[i].get(), result.data(), static_cast<gssize>(result.size()), 0,
            G_REGEX_MATCH_DEFAULT, appendMasked, const_cast<Rule*>(&kRules[i]), nullptr);
        if (replaced != nullptr) {
            result = replaced;
            g_free(replaced);
        }
    }
    return result;
}

}  // namespace vorn
