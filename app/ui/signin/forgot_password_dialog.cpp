#include "app/ui/signin/forgot_password_dialog.h"

#include <gtkmm/box.h>

#include <optional>

#include "app/core/text.h"
#include "app/providers/auth_provider.h"
#include "app/ui/kit/modal_dialog.h"
#include "app/ui/kit/texts.h"
#include "app/ui/signin/auth_form_rules.h"

namespace vorn::ui {
namespace {

enum Response { kSend = 1 };

}  // namespace

ForgotPasswordDialog::ForgotPasswordDialog(AuthProvider& auth, const std::string& email)
    : Gtk::Dialog(kit::texts().forgotPasswordTitle(), kit::dialogFlags()),
      auth_(auth),
      email_(kit::texts().emailLabel(), "mail-unread-symbolic"),
      send_(kit::texts().send()) {
    const auto& texts = kit::texts();
    set_resizable(false);

    Gtk::Box& content = *get_content_area();
    content.set_spacing(12);
    content.set_margin_start(18);
    content.set_margin_end(18);
    content.set_margin_top(18);
    content.set_margin_bottom(12);
    hint_.set_text(texts.forgotPasswordHint());
    hint_.set_line_wrap(true);
    hint_.set_max_width_chars(40);
    hint_.set_xalign(0);
    email_.entry().set_text(core::trimmedText(email));
    email_.entry().set_input_purpose(Gtk::INPUT_PURPOSE_EMAIL);
    email_.entry().signal_activate().connect([this] { response(kSend); });
    content.pack_start(hint_, false, false);
    content.pack_start(email_, false, false);

    cancel_ = add_button(texts.cancel(), Gtk::RESPONSE_CANCEL);
    send_.get_style_context()->add_class("suggested-action");
    send_.set_can_default(true);
    add_action_widget(send_, kSend);
    send_.show();
    set_default_response(kSend);
    signal_response().connect([this](int response) {
        if (response == kSend) {
            scope_.spawn(_send());
        } else {
            close(false);
        }
    });
    content.show_all();
}

core::Task<bool> ForgotPasswordDialog::run() {
    present();
    const bool sent = co_await answer_;
    co_return sent;
}

core::Task<void> ForgotPasswordDialog::_send() {
    if (isSending()) {
        co_return;
    }
    const std::string email = core::trimmedText(email_.text());
    if (!email_.check(auth_form_rules::emailProblem(email))) {
        co_return;
    }
    setSending(true);
    email_.setMessage("");
    const std::optional<std::string> failure = co_await auth_.sendPasswordResetLink(email);
    if (!failure) {
        close(true);
        co_return;
    }
    setSending(false);
    email_.setMessage(*failure);
}

void ForgotPasswordDialog::setSending(bool sending) {
    cancel_->set_sensitive(!sending);
    send_.setBusy(sending);
}

void ForgotPasswordDialog::close(bool sent) {
    hide();
    answer_.complete(sent);
}

}  // namespace vorn::ui
