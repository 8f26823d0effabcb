#pragma once

// The wide "Get Premium" button at the foot of the main page: it opens the service's chat in the
// user's browser, where premium plans are arranged.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/ui/kit/button_face.h"

namespace vorn::ui {

class PremiumButtonWidget : public Gtk::Button {
  public:
    PremiumButtonWidget();

    std::string text() const { return label_.get_text(); }

  protected:
    void on_clicked() override;

  private:
    static core::Task<void> openChat();
    void refresh();

    Gtk::Box content_{Gtk::ORIENTATION_HORIZONTAL, kit::kIconLabelSpacing};
    Gtk::Image icon_;
    Gtk::Label label_;
    core::Subscription localeChanges_;
    core::TaskScope scope_;
};

}  // namespace vorn::ui
