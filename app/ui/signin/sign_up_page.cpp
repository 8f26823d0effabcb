#include "app/ui/signin/sign_up_page.h"

#include <memory>
#include <optional>
#include <string>

#include "app/core/text.h"
#include "app/providers/auth_provider.h"
#include "app/ui/connection/vpn_home_page.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/texts.h"
#include "app/ui/signin/auth_form_rules.h"
#include "app/ui/signin/sign_in_page.h"

namespace vorn::ui {
namespace {

FormPageFace face() {
    const auto& texts = kit::texts();
    return {texts.createAccount(), "avatar-default-symbolic", texts.createAccount(),
            texts.createAccountSubtitle()};
}

}  // namespace

SignUpPage::SignUpPage(ScreenContext& context)
    : FormPage(context.navigation, face(), [this] { _goBack(); }),
      context_(context),
      name_(kit::texts().fullName(), "avatar-default-symbolic"),
      email_(kit::texts().emailLabel(), "mail-unread-symbolic"),
      password_(kit::texts().password(), "dialog-password-symbolic", kit::texts().showPassword()),
      confirm_(kit::texts().confirmPassword(), "security-high-symbolic",
               kit::texts().showPassword()),
      create_(kit::texts().createAccount()) {
    const auto& texts = kit::texts();
    email_.entry().set_input_purpose(Gtk::INPUT_PURPOSE_EMAIL);
    name_.entry().set_input_purpose(Gtk::INPUT_PURPOSE_NAME);
    for (kit::FormField* field : {&name_, &email_, &password_, &confirm_}) {
        field->entry().signal_activate().connect([this] { scope_.spawn(_submit()); });
        form().pack_start(*field, false, false);
    }
    create_.get_style_context()->add_class("suggested-action");
    create_.signal_clicked().connect([this] { scope_.spawn(_submit()); });
    form().pack_start(create_, false, false);

    haveAccount_.set_text(texts.haveAccountQuestion());
    signIn_.set_label(texts.signIn());
    signIn_.set_relief(Gtk::RELIEF_NONE);
    signIn_.get_style_context()->add_class("form-link");
    signIn_.signal_clicked().connect(
        [this] { context_.navigation.replace(std::make_unique<SignInPage>(context_)); });
    signInRow_.set_halign(Gtk::ALIGN_CENTER);
    signInRow_.pack_start(haveAccount_, false, false);
    signInRow_.pack_start(signIn_, false, false);
    form().pack_start(signInRow_, false, false);

    showLoading();
    authChanges_ = context_.state.auth->addListener([this] { showLoading(); });
    show_all();
}

core::Task<void> SignUpPage::_submit() {
    if (context_.state.auth->isLoading()) {
        // The running operation would answer this one "done" at once and the page would leave
        // before its outcome: nothing is submitted meanwhile, whatever the key.
        co_return;
    }
    bool passes = name_.check(auth_form_rules::fullNameProblem(name_.text()));
    passes = email_.check(auth_form_rules::emailProblem(email_.text())) && passes;
    passes = password_.check(auth_form_rules::passwordProblem(password_.text())) && passes;
    passes =
        confirm_.check(auth_form_rules::confirmationProblem(confirm_.text(), password_.text())) &&
        passes;
    if (!passes) {
        co_return;
    }
    setErrorMessage("");
    // Unlike sign-in, a new password loses its surrounding blanks.
    const std::optional<std::string> failure = co_await context_.state.auth->signup(
        core::trimmedText(email_.text()), core::trimmedText(name_.text()),
        core::trimmedText(password_.text()));
    if (failure) {
        setErrorMessage(*failure);
        co_return;
    }
    context_.navigation.replace(std::make_unique<VpnHomePage>(context_));
}

void SignUpPage::_goBack() {
    if (!context_.navigation.pop()) {
        context_.navigation.replace(std::make_unique<SignInPage>(context_));
    }
}

void SignUpPage::showLoading() {
    create_.setBusy(context_.state.auth->isLoading());
}

}  // namespace vorn::ui
