#pragma once

// Sign-in, in two tabs: "Code" (an access code from the service's chat, with "Get Key" to open
// that chat) and "Email" (e-mail and password, "Remember me", "Forgot password?" and the way to
// sign-up). Fields are checked on submit; the service's refusal shows in the error box. A
// sign-in leaves for a fresh main page with nothing else below it; "Back" and Escape return to
// the page below, or to a main page when there is none. Enter submits the tab's form. While a
// sign-in operation of the app runs, nothing is submitted and "Forgot password?" is off.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>
#include <gtkmm/stackswitcher.h>

#include <memory>

#include "app/core/loop.h"
#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/ui/app_state.h"
#include "app/ui/kit/busy_button.h"
#include "app/ui/kit/form_field.h"
#include "app/ui/signin/forgot_password_dialog.h"
#include "app/ui/signin/form_page.h"

namespace vorn::ui {

class SignInPage : public FormPage {
  public:
    // Below this width the "Remember me" box and "Forgot password?" stand one above the other.
    static constexpr int kStackedBelowWidth = 350;
    static constexpr int kTabHeight = 420;

    explicit SignInPage(ScreenContext& context);

    Gtk::Stack& tabs() { return tabs_; }
    Gtk::StackSwitcher& tabSwitcher() { return switcher_; }
    Gtk::Widget& codeTab() { return codeTab_; }
    Gtk::Widget& emailTab() { return emailTab_; }

    kit::FormField& codeField() { return code_; }
    kit::BusyButton& codeLoginButton() { return codeLogin_; }
    Gtk::Button& getKeyButton() { return getKey_; }

    kit::FormField& emailField() { return email_; }
    kit::FormField& passwordField() { return password_; }
    Gtk::CheckButton& rememberMeBox() { return rememberMe_; }
    Gtk::Button& forgotPasswordButton() { return forgotPassword_; }
    Gtk::Box& rememberRow() { return rememberRow_; }
    kit::BusyButton& signInButton() { return signIn_; }
    Gtk::Button& signUpButton() { return signUp_; }

    // The reset dialog while it is open; null otherwise.
    ForgotPasswordDialog* forgotPasswordDialog() { return forgotDialog_.get(); }

  private:
    core::Task<void> _submitEmailLogin();
    core::Task<void> _submitCodeLogin();
    // Shared by both tabs once their form has passed: a sign-in leaves for a fresh main page.
    core::Task<void> _signInWith(core::Task<std::optional<std::string>> signIn);
    core::Task<void> _openTelegramKeyLink();
    core::Task<void> _showForgotPasswordDialog();
    void _goBack();
    void showLoading();
    void fitRememberRow(int width);
    void setRememberRowOrientation(Gtk::Orientation orientation);

    ScreenContext& context_;
    Gtk::StackSwitcher switcher_;
    Gtk::Stack tabs_;
    Gtk::Box codeTab_{Gtk::ORIENTATION_VERTICAL, 12};
    kit::FormField code_;
    Gtk::Label codeHint_;
    kit::BusyButton codeLogin_;
    Gtk::Button getKey_;
    Gtk::Box emailTab_{Gtk::ORIENTATION_VERTICAL, 12};
    kit::FormField email_;
    kit::FormField password_;
    Gtk::Box rememberRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::CheckButton rememberMe_;
    Gtk::Button forgotPassword_;
    kit::BusyButton signIn_;
    Gtk::Box signUpRow_{Gtk::ORIENTATION_HORIZONTAL, 4};
    Gtk::Label noAccount_;
    Gtk::Button signUp_;
    std::unique_ptr<ForgotPasswordDialog> forgotDialog_;
    core::ScheduledCallPtr relayout_;
    core::Subscription authChanges_;
    // Last: the page's operations end before the widgets they update.
    core::TaskScope scope_;
};

}  // namespace vorn::ui
