#include "app/ui/kit/drawer.h"

#include <glibmm/main.h>
#include <handy.h>

#include "app/ui/kit/width_cap.h"

// GTK's and libhandy's type-checking cast macros are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace vorn::ui::kit {
namespace {

// Material's drawer width: wide enough for an entry's icon and text in every language.
constexpr int kPanelWidth = 304;
// A sidebar only where the form column still has its full width beside it.
constexpr int kSidebarFromWidth = kPanelWidth + kFormWidth;

HdyFlap* asFlap(Gtk::Container* flap) {
    return HDY_FLAP(flap->gobj());
}

}  // namespace

Drawer::Drawer(Gtk::Widget& content, Gtk::Widget& panel, Fold fold)
    : flap_(Gtk::manage(Glib::wrap(GTK_CONTAINER(hdy_flap_new())))), panel_(panel) {
    HdyFlap* flap = asFlap(flap_);
    // Folded, the panel lies over the content instead of pushing it aside; unfolding is left to
    // the flap, which folds when the content and the panel do not both fit. GTK_PACK_START is the
    // leading side, so right to left mirrors it.
    hdy_flap_set_fold_policy(flap, HDY_FLAP_FOLD_POLICY_ALWAYS);
    if (fold == Fold::whenNarrow) {
        // The flap's own rule would unfold as soon as both minimum widths fit, leaving the
        // content a strip; the width decides instead, after the allocation that tells it.
        flap_->signal_size_allocate().connect([this](Gtk::Allocation& space) {
            const HdyFlapFoldPolicy policy = space.get_width() >= kSidebarFromWidth
                                                 ? HDY_FLAP_FOLD_POLICY_NEVER
                                                 : HDY_FLAP_FOLD_POLICY_ALWAYS;
            if (policy != hdy_flap_get_fold_policy(asFlap(flap_)) && !refold_.connected()) {
                refold_ = Glib::signal_idle().connect([this, policy] {
                    hdy_flap_set_fold_policy(asFlap(flap_), policy);
                    return false;
                });
            }
        });
    }
    hdy_flap_set_flap_position(flap, GTK_PACK_START);
    hdy_flap_set_transition_type(flap, HDY_FLAP_TRANSITION_TYPE_OVER);
    hdy_flap_set_modal(flap, TRUE);
    hdy_flap_set_swipe_to_open(flap, TRUE);
    hdy_flap_set_swipe_to_close(flap, TRUE);
    hdy_flap_set_reveal_flap(flap, FALSE);
    panel.set_size_request(kPanelWidth, -1);
    panel.get_style_context()->add_class("background");
    panel.get_style_context()->add_class("drawer");
    hdy_flap_set_content(flap, content.gobj());
    hdy_flap_set_flap(flap, panel.gobj());
    flap_->show();
    flap_->connect_property_changed("folded", [this] { applyFold(); });
    applyFold();
}

Drawer::~Drawer() {
    refold_.disconnect();
}

// A sidebar always shows; a drawer starts closed whenever the window narrows into one.
void Drawer::applyFold() {
    const bool isFolded = folded();
    hdy_flap_set_reveal_flap(asFlap(flap_), isFolded ? FALSE : TRUE);
    if (isFolded) {
        panel_.get_style_context()->remove_class("sidebar");
    } else {
        panel_.get_style_context()->add_class("sidebar");
    }
    if (foldChanged_) {
        foldChanged_();
    }
}

bool Drawer::folded() const {
    return hdy_flap_get_folded(asFlap(flap_)) != FALSE;
}

void Drawer::open() {
    if (!folded()) {
        return;
    }
    hdy_flap_set_reveal_flap(asFlap(flap_), TRUE);
    // Keyboard users start at the first entry of the drawer they opened.
    panel_.child_focus(Gtk::DIR_TAB_FORWARD);
}

void Drawer::close() {
    if (folded()) {
        hdy_flap_set_reveal_flap(asFlap(flap_), FALSE);
    }
}

bool Drawer::isOpen() const {
    return hdy_flap_get_reveal_flap(asFlap(flap_)) != FALSE;
}

}  // namespace vorn::ui::kit
