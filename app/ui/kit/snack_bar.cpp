/*
 * Shows one message at a time in a revealer whose text, buttons and timer are reused for the next
 * one. showMessage() sets them up and reveals the box; the timer, the close button and the action
 * button all end in dismiss(), which clears the timer and the stored action.
 */
#include "app/ui/kit/snack_bar.h"

#include <atk/atk.h>
#include <gtkmm/image.h>

#include <utility>

#include "app/ui/kit/icon_button_name.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui::kit {

SnackBar::SnackBar() {
    set_halign(Gtk::ALIGN_CENTER);
    set_valign(Gtk::ALIGN_END);
    set_margin_bottom(16);
    set_margin_start(16);
    set_margin_end(16);
    set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_UP);
    set_reveal_child(false);

    // Adwaita's floating in-app notification: rounded, raised, in the theme's own colours.
    box_.get_style_context()->add_class("app-notification");
    text_.set_line_wrap(true);
    text_.set_max_width_chars(48);
    text_.set_xalign(0);
    box_.pack_start(text_, true, true);
    box_.pack_start(action_, false, false);
    action_.set_valign(Gtk::ALIGN_CENTER);
    action_.signal_clicked().connect([this] {
        // Moved out first because dismiss() clears runAction_. Running it after dismiss() lets the
        // action show a message of its own without having it hidden at once.
        std::function<void()> run = std::move(runAction_);
        dismiss();
        if (run) {
            run();
        }
    });
    close_.set_image_from_icon_name("window-close-symbolic");
    close_.set_relief(Gtk::RELIEF_NONE);
    close_.set_valign(Gtk::ALIGN_CENTER);
    close_.signal_clicked().connect([this] { dismiss(); });
    box_.pack_start(close_, false, false);
    box_.show();
    text_.show();
    add(box_);
    Gtk::Revealer::show();
    // Hidden but in the tree: the revealer stays mapped, the box is what appears.
    atk_object_set_role(box_.get_accessible()->gobj(), ATK_ROLE_NOTIFICATION);
}

void SnackBar::showMessage(std::string message, std::optional<SnackBarAction> action) {
    // Drops the earlier message's timer: a plain message shown 3000 ms after another gets its own
    // 4000 ms instead of vanishing after 1000, and one with an action is not hidden by an old
    // timer.
    hideTimer_.reset();
    text_.set_text(message);
    // The notification's name is its text, so a screen reader says it when it appears.
    box_.get_accessible()->set_name(message);
    const bool withAction = action.has_value();
    if (withAction) {
        action_.set_label(action->label);
        runAction_ = std::move(action->run);
        nameIconButton(close_, texts().dismiss());
    } else {
        runAction_ = nullptr;
    }
    action_.set_visible(withAction);
    close_.set_visible(withAction);
    set_reveal_child(true);
    if (!withAction) {
        hideTimer_ = std::make_unique<core::Timer>(kShowTime, [this] { dismiss(); });
    }
}

void SnackBar::dismiss() {
    hideTimer_.reset();
    runAction_ = nullptr;
    set_reveal_child(false);
}

}  // namespace vorn::ui::kit
