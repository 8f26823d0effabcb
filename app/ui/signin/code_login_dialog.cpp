#include "app/ui/signin/code_login_dialog.h"

#include <gtkmm/box.h>

#include <exception>
#include <optional>
#include <utility>

#include "app/core/guarded_zone.h"
#include "app/core/text.h"
#include "app/providers/auth_provider.h"
#include "app/providers/browser_link.h"
#include "app/ui/kit/modal_dialog.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {
namespace {

constexpr int kFieldWidth = 320;

// "Later" is the cancel-like answer: the header bar puts it at its start.
enum Response { kGetKey = 1, kLater = Gtk::RESPONSE_CANCEL, kOk = Gtk::RESPONSE_OK };

}  // namespace

CodeLoginDialog::CodeLoginDialog(AuthProvider& auth, std::string telegramLink)
    : Gtk::Dialog(kit::texts().accessCode(), kit::dialogFlags()),
      auth_(auth),
      telegramLink_(std::move(telegramLink)) {
    const auto& texts = kit::texts();
    set_deletable(false);
    set_resizable(false);

    Gtk::Box& content = *get_content_area();
    content.set_spacing(6);
    content.set_margin_start(18);
    content.set_margin_end(18);
    content.set_margin_top(18);
    content.set_margin_bottom(12);
    fieldLabel_.set_text_with_mnemonic(texts.enterCode());
    fieldLabel_.set_mnemonic_widget(code_);
    code_.get_accessible()->set_name(texts.enterCode());
    fieldLabel_.set_xalign(0);
    code_.set_size_request(kFieldWidth, -1);
    code_.set_placeholder_text("ABC123");
    code_.set_icon_from_icon_name("dialog-password-symbolic");
    code_.set_input_hints(Gtk::INPUT_HINT_UPPERCASE_CHARS);
    code_.set_activates_default(true);
    error_.get_style_context()->add_class("field-error");
    error_.set_xalign(0);
    error_.set_line_wrap(true);
    error_.set_no_show_all(true);
    content.pack_start(fieldLabel_, false, false);
    content.pack_start(code_, false, false);
    content.pack_start(error_, false, false);

    // The header bar fills its end from the edge inwards: "Get Key" stands before "OK".
    later_ = add_button(texts.later(), kLater);
    ok_ = add_button(texts.ok(), kOk);
    getKey_ = add_button(texts.getKey(), kGetKey);
    ok_->get_style_context()->add_class("suggested-action");
    ok_->set_image(spinner_);
    ok_->set_always_show_image(true);
    spinner_.set_no_show_all(true);
    set_default_response(kOk);
    showButtons();
    authChanges_ = auth_.addListener([this] { showButtons(); });
    signal_response().connect([this](int response) {
        switch (response) {
            case kGetKey:
                scope_.spawn(_getKey());
                break;
            case kLater:
                scope_.spawn(_later());
                break;
            case kOk:
                scope_.spawn(_submit());
                break;
            default:
                break;
        }
    });
    content.show_all();
}

core::Task<bool> CodeLoginDialog::run() {
    present();
    const bool signedIn = co_await answer_;
    co_return signedIn;
}

bool CodeLoginDialog::on_delete_event(GdkEventAny*) {
    // Not dismissible from outside (window close, Escape): only "Later" or a login ends it.
    return true;
}

core::Task<void> CodeLoginDialog::_submit() {
    // While another sign-in of the app runs, a code sent now would be answered "done" at once
    // and the dialog would close signed out: nothing is submitted until it ends.
    if (isSubmitting_ || auth_.isLoading()) {
        co_return;
    }
    const std::string code = core::trimmedText(code_.get_text().raw());
    if (code.empty()) {
        showError(kit::texts().pleaseEnterYourCode());
        co_return;
    }
    setSubmitting(true);
    showError("");
    std::optional<std::string> failure;
    std::exception_ptr thrown;
    try {
        failure = co_await auth_.loginByCode(code);
    } catch (...) {
        thrown = std::current_exception();
    }
    if (thrown) {
        failure = core::describeException(thrown);
    }
    if (!failure) {
        co_await auth_.markCodePromptShown();
        close(true);
        co_return;
    }
    setSubmitting(false);
    showError(*failure);
}

core::Task<void> CodeLoginDialog::_later() {
    co_await auth_.markCodePromptShown();
    close(false);
}

core::Task<void> CodeLoginDialog::_getKey() {
    // A chat that cannot be opened shows nothing here: the code can still be typed.
    co_await openInBrowser(telegramLink_);
}

void CodeLoginDialog::setSubmitting(bool submitting) {
    isSubmitting_ = submitting;
    showButtons();
    spinner_.set_visible(submitting);
    if (submitting) {
        spinner_.start();
    } else {
        spinner_.stop();
    }
}

void CodeLoginDialog::showButtons() {
    getKey_->set_sensitive(!isSubmitting_);
    later_->set_sensitive(!isSubmitting_);
    ok_->set_sensitive(!isSubmitting_ && !auth_.isLoading());
}

void CodeLoginDialog::showError(const std::string& message) {
    error_.set_text(message);
    error_.set_visible(!message.empty());
}

void CodeLoginDialog::close(bool signedIn) {
    hide();
    answer_.complete(signedIn);
}

}  // namespace vorn::ui
