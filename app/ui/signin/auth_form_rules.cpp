/*
 * Each check reduces the typed text to one condition and passes it to unless(), which returns
 * nothing when it holds and the message otherwise.
 */
#include "app/ui/signin/auth_form_rules.h"

#include "app/core/text.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui::auth_form_rules {
namespace {

constexpr std::size_t kShortestPassword = 6;
constexpr std::size_t kShortestName = 3;

// The message is an ordinary argument, so it is looked up even when the text passes.
std::optional<std::string> unless(bool passes, std::string message) {
    if (passes) {
        return std::nullopt;
    }
    return message;
}

}  // namespace

std::optional<std::string> accessCodeProblem(std::string_view code) {
    return unless(!core::trimmedText(code).empty(), kit::texts().enterYourCode());
}

std::optional<std::string> emailProblem(std::string_view email) {
    // Only the presence of an '@' counts: "a@b" passes, "ab" does not.
    return unless(email.find('@') != std::string_view::npos, kit::texts().enterValidEmail());
}

std::optional<std::string> passwordProblem(std::string_view password) {
    return unless(core::characterCount(password) >= kShortestPassword, kit::texts().minSixChars());
}

std::optional<std::string> fullNameProblem(std::string_view name) {
    // Outer blanks are dropped before counting, so " Al " counts as 2 and fails, while "Ana"
    // passes with 3.
    return unless(core::characterCount(core::trimmedText(name)) >= kShortestName,
                  kit::texts().enterYourName());
}

std::optional<std::string> confirmationProblem(std::string_view confirmation,
                                               std::string_view password) {
    return unless(confirmation == password, kit::texts().passwordsDoNotMatch());
}

}  // namespace vorn::ui::auth_form_rules
