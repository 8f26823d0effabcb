#include "app/ui/signin/sign_in_page.h"

#include <optional>
#include <string>
#include <utility>

#include "app/core/settings.h"
#include "app/core/text.h"
#include "app/providers/auth_provider.h"
#include "app/providers/browser_link.h"
#include "app/ui/connection/vpn_home_page.h"
#include "app/ui/kit/modal_dialog.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/texts.h"
#include "app/ui/signin/auth_form_rules.h"
#include "app/ui/signin/sign_up_page.h"

namespace vorn::ui {
namespace {

FormPageFace face() {
    const auto& texts = kit::texts();
    // The heading is English in every language.
    return {texts.signIn(), "system-lock-screen-symbolic", "Welcome back", texts.signInSubtitle()};
}

void makeLink(Gtk::Button& button, const std::string& text) {
    button.set_label(text);
    button.set_relief(Gtk::RELIEF_NONE);
    button.get_style_context()->add_class("form-link");
}

}  // namespace

SignInPage::SignInPage(ScreenContext& context)
    : FormPage(context.navigation, face(), [this] { _goBack(); }),
      context_(context),
      code_(kit::texts().accessCode(), "dialog-password-symbolic"),
      codeLogin_(kit::texts().logInWithCode(), "go-next-symbolic"),
      email_(kit::texts().emailLabel(), "mail-unread-symbolic"),
      password_(kit::texts().password(), "dialog-password-symbolic", kit::texts().showPassword()),
      signIn_(kit::texts().signIn()) {
    const auto& texts = kit::texts();

    code_.entry().set_input_hints(Gtk::INPUT_HINT_UPPERCASE_CHARS);
    code_.entry().signal_activate().connect([this] { scope_.spawn(_submitCodeLogin()); });
    codeHint_.set_text(texts.accessCodeHint());
    codeHint_.get_style_context()->add_class("dim-label");
    codeHint_.set_line_wrap(true);
    codeHint_.set_max_width_chars(1);
    codeHint_.set_xalign(0);
    codeLogin_.get_style_context()->add_class("suggested-action");
    codeLogin_.signal_clicked().connect([this] { scope_.spawn(_submitCodeLogin()); });
    getKey_.set_label(texts.getKey());
    getKey_.set_image_from_icon_name("mail-send-symbolic");
    getKey_.set_always_show_image(true);
    getKey_.signal_clicked().connect([this] { scope_.spawn(_openTelegramKeyLink()); });
    codeTab_.pack_start(code_, false, false);
    codeTab_.pack_start(codeHint_, false, false);
    codeTab_.pack_start(codeLogin_, false, false);
    codeTab_.pack_start(getKey_, false, false);

    email_.entry().set_input_purpose(Gtk::INPUT_PURPOSE_EMAIL);
    password_.entry().set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
    for (Gtk::Entry* field : {&email_.entry(), &password_.entry()}) {
        field->signal_activate().connect([this] { scope_.spawn(_submitEmailLogin()); });
    }
    rememberMe_.set_label(texts.rememberMe());
    rememberMe_.set_active(false);
    makeLink(forgotPassword_, texts.forgotPasswordQuestion());
    forgotPassword_.signal_clicked().connect([this] { scope_.spawn(_showForgotPasswordDialog()); });
    rememberRow_.pack_start(rememberMe_, false, false);
    rememberRow_.pack_end(forgotPassword_, false, false);
    signIn_.get_style_context()->add_class("suggested-action");
    signIn_.signal_clicked().connect([this] { scope_.spawn(_submitEmailLogin()); });
    noAccount_.set_text(texts.noAccountQuestion());
    makeLink(signUp_, texts.signUp());
    signUp_.signal_clicked().connect(
        [this] { context_.navigation.push(std::make_unique<SignUpPage>(context_)); });
    signUpRow_.set_halign(Gtk::ALIGN_CENTER);
    signUpRow_.pack_start(noAccount_, false, false);
    signUpRow_.pack_start(signUp_, false, false);
    emailTab_.pack_start(email_, false, false);
    emailTab_.pack_start(password_, false, false);
    emailTab_.pack_start(rememberRow_, false, false);
    emailTab_.pack_start(signIn_, false, false);
    // Right under the form, as on the sign-up page.
    emailTab_.pack_start(signUpRow_, false, false);
    emailTab_.signal_size_allocate().connect(
        [this](Gtk::Allocation& space) { fitRememberRow(space.get_width()); });

    tabs_.add(codeTab_, "code", texts.codeLabel());
    tabs_.add(emailTab_, "email", texts.emailLabel());
    tabs_.set_size_request(-1, kTabHeight);
    tabs_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_SLIDE_LEFT_RIGHT);
    switcher_.set_stack(tabs_);
    switcher_.set_halign(Gtk::ALIGN_CENTER);
    // Halves of one width, whatever the language makes of their labels.
    switcher_.set_homogeneous(true);
    switcher_.set_margin_top(12);
    switcher_.set_margin_bottom(6);
    underTitleBar().pack_start(switcher_, false, false);
    underTitleBar().get_style_context()->add_class("form-tabs");
    form().pack_start(tabs_, false, false);

    showLoading();
    authChanges_ = context_.state.auth->addListener([this] { showLoading(); });
    show_all();
    tabs_.set_visible_child(codeTab_);
}

core::Task<void> SignInPage::_submitEmailLogin() {
    if (context_.state.auth->isLoading()) {
        // The running sign-in would answer this one "done" at once and the page would leave
        // before its outcome: nothing is submitted meanwhile, whatever the key.
        co_return;
    }
    const bool emailPasses = email_.check(auth_form_rules::emailProblem(email_.text()));
    const bool passwordPasses = password_.check(auth_form_rules::passwordProblem(password_.text()));
    if (!emailPasses || !passwordPasses) {
        co_return;
    }
    setErrorMessage("");
    // The password goes as typed: blanks may be part of it.
    co_await _signInWith(context_.state.auth->signin(core::trimmedText(email_.text()),
                                                     password_.text(), rememberMe_.get_active()));
}

core::Task<void> SignInPage::_submitCodeLogin() {
    if (context_.state.auth->isLoading()) {
        co_return;
    }
    if (!code_.check(auth_form_rules::accessCodeProblem(code_.text()))) {
        co_return;
    }
    setErrorMessage("");
    co_await _signInWith(context_.state.auth->loginByCode(core::trimmedText(code_.text())));
}

core::Task<void> SignInPage::_signInWith(core::Task<std::optional<std::string>> signIn) {
    const std::optional<std::string> failure = co_await std::move(signIn);
    if (failure) {
        setErrorMessage(*failure);
        co_return;
    }
    context_.navigation.replaceAll(std::make_unique<VpnHomePage>(context_));
}

core::Task<void> SignInPage::_openTelegramKeyLink() {
    const bool opened = co_await openInBrowser(core::appSettings().telegramUrl);
    if (!opened) {
        context_.snackBar.showMessage(kit::texts().couldNotOpenTelegram());
    }
}

core::Task<void> SignInPage::_showForgotPasswordDialog() {
    // A reset asked for while a sign-in runs would be answered "sent" without being sent.
    if (forgotDialog_ || context_.state.auth->isLoading()) {
        co_return;
    }
    forgotDialog_ = std::make_unique<ForgotPasswordDialog>(*context_.state.auth, email_.text());
    kit::makeModalFor(*forgotDialog_, *this);
    const bool sent = co_await forgotDialog_->run();
    // What was typed in the dialog goes with it.
    forgotDialog_.reset();
    if (sent) {
        context_.snackBar.showMessage(kit::texts().resetInstructionsSent());
    }
}

void SignInPage::_goBack() {
    if (!context_.navigation.pop()) {
        context_.navigation.replace(std::make_unique<VpnHomePage>(context_));
    }
}

void SignInPage::showLoading() {
    const bool loading = context_.state.auth->isLoading();
    codeLogin_.setBusy(loading);
    signIn_.setBusy(loading);
    forgotPassword_.set_sensitive(!loading);
}

void SignInPage::fitRememberRow(int width) {
    const auto orientation =
        width < kStackedBelowWidth ? Gtk::ORIENTATION_VERTICAL : Gtk::ORIENTATION_HORIZONTAL;
    if (rememberRow_.get_orientation() != orientation && !relayout_) {
        // GTK drops a new layout asked for while it allocates: it follows from the loop.
        relayout_ = core::callSoon([this, orientation] {
            setRememberRowOrientation(orientation);
            // Reset last: this callback runs inside relayout_.
            relayout_.reset();
        });
    }
}

void SignInPage::setRememberRowOrientation(Gtk::Orientation orientation) {
    rememberRow_.set_orientation(orientation);
    // Stacked, both keep to the leading side; side by side, the link sits at the far end.
    forgotPassword_.set_halign(orientation == Gtk::ORIENTATION_VERTICAL ? Gtk::ALIGN_START
                                                                        : Gtk::ALIGN_FILL);
}

}  // namespace vorn::ui
