#pragma once

// The checks of the sign-in and sign-up forms, made when a form is submitted: each gives the
// message to show under its field (in the language in force), or nullopt when the text passes.
// Lengths count characters, not bytes.
#include <optional>
#include <string>
#include <string_view>

namespace vorn::ui::auth_form_rules {

std::optional<std::string> accessCodeProblem(std::string_view code);
std::optional<std::string> emailProblem(std::string_view email);
// The password as typed: blanks count.
std::optional<std::string> passwordProblem(std::string_view password);
std::optional<std::string> fullNameProblem(std::string_view name);
std::optional<std::string> confirmationProblem(std::string_view confirmation,
                                               std::string_view password);

}  // namespace vorn::ui::auth_form_rules
