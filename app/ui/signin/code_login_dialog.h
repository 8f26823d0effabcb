#pragma once

// The access-code dialog the main page offers to a user who is not signed in: one code field,
// "Get Key" (opens the service's chat, where codes are handed out), "Later" and "OK". It cannot
// be closed from outside; it ends signed in (true) or put off with "Later" (false). While a
// code is being checked every button is off and "OK" shows a spinner; while another sign-in of
// the app runs, "OK" is off and nothing is submitted.
#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <string>

#include "app/core/completion.h"
#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"

namespace vorn {
class AuthProvider;
}

namespace vorn::ui {

class CodeLoginDialog : public Gtk::Dialog {
  public:
    CodeLoginDialog(AuthProvider& auth, std::string telegramLink);

    // Shows the dialog and completes with its answer; the dialog is hidden by then.
    core::Task<bool> run();

    Gtk::Entry& codeField() { return code_; }
    Gtk::Button& getKeyButton() { return *getKey_; }
    Gtk::Button& laterButton() { return *later_; }
    Gtk::Button& okButton() { return *ok_; }
    // The message under the field; empty while there is none.
    std::string errorMessage() const { return error_.get_visible() ? error_.get_text() : ""; }
    bool isSubmitting() const { return isSubmitting_; }

  protected:
    bool on_delete_event(GdkEventAny* event) override;

  private:
    core::Task<void> _submit();
    core::Task<void> _later();
    core::Task<void> _getKey();
    void setSubmitting(bool submitting);
    void showButtons();
    void showError(const std::string& message);
    void close(bool signedIn);

    AuthProvider& auth_;
    std::string telegramLink_;
    Gtk::Label fieldLabel_;
    Gtk::Entry code_;
    Gtk::Label error_;
    Gtk::Spinner spinner_;
    Gtk::Button* getKey_;
    Gtk::Button* later_;
    Gtk::Button* ok_;
    bool isSubmitting_ = false;
    core::Subscription authChanges_;
    core::Completion<bool> answer_;
    // Last: a running submit ends before the widgets it updates.
    core::TaskScope scope_;
};

}  // namespace vorn::ui
