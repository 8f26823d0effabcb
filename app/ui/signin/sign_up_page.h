#pragma once

// Sign-up: full name, e-mail, password and its confirmation, checked on submit. A new account
// replaces this page with a main page (pages below it stay); the service's refusal shows in the
// error box. "Sign In" replaces this page with the sign-in page; "Back" and Escape return to the
// page below, or to a sign-in page when there is none. Enter in any field submits, except while
// a sign-in operation of the app runs: then nothing is submitted.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/ui/app_state.h"
#include "app/ui/kit/busy_button.h"
#include "app/ui/kit/form_field.h"
#include "app/ui/signin/form_page.h"

namespace vorn::ui {

class SignUpPage : public FormPage {
  public:
    explicit SignUpPage(ScreenContext& context);

    kit::FormField& nameField() { return name_; }
    kit::FormField& emailField() { return email_; }
    kit::FormField& passwordField() { return password_; }
    kit::FormField& confirmField() { return confirm_; }
    kit::BusyButton& createAccountButton() { return create_; }
    Gtk::Button& signInButton() { return signIn_; }

  private:
    core::Task<void> _submit();
    void _goBack();
    void showLoading();

    ScreenContext& context_;
    kit::FormField name_;
    kit::FormField email_;
    kit::FormField password_;
    kit::FormField confirm_;
    kit::BusyButton create_;
    Gtk::Box signInRow_{Gtk::ORIENTATION_HORIZONTAL, 4};
    Gtk::Label haveAccount_;
    Gtk::Button signIn_;
    core::Subscription authChanges_;
    // Last: the page's operations end before the widgets they update.
    core::TaskScope scope_;
};

}  // namespace vorn::ui
