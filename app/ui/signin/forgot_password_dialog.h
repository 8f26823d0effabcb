#pragma once

// The sign-in page's request for a password reset: an explanation, the "Email" field (filled
// with what the page had), "Cancel" and "Send". A refused request keeps the dialog open with the
// service's message; while one is sent both buttons are off and "Send" shows a spinner. Escape
// and the window's close button close it as "Cancel" does.
#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/label.h>

#include <string>

#include "app/core/completion.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/ui/kit/busy_button.h"
#include "app/ui/kit/form_field.h"

namespace vorn {
class AuthProvider;
}

namespace vorn::ui {

class ForgotPasswordDialog : public Gtk::Dialog {
  public:
    ForgotPasswordDialog(AuthProvider& auth, const std::string& email);

    // Shows the dialog and completes with true once the instructions were sent, false when it
    // was closed before; the dialog is hidden by then.
    core::Task<bool> run();

    kit::FormField& emailField() { return email_; }
    Gtk::Button& cancelButton() { return *cancel_; }
    kit::BusyButton& sendButton() { return send_; }
    std::string errorMessage() const { return email_.message(); }
    bool isSending() const { return send_.busy(); }

  private:
    core::Task<void> _send();
    void setSending(bool sending);
    void close(bool sent);

    AuthProvider& auth_;
    Gtk::Label hint_;
    kit::FormField email_;
    Gtk::Button* cancel_;
    kit::BusyButton send_;
    core::Completion<bool> answer_;
    // Last: a running request ends before the widgets it updates.
    core::TaskScope scope_;
};

}  // namespace vorn::ui
