#include "app/ui/kit/drawer.h"

#include <handy.h>

// GTK's and libhandy's type-checking cast macros are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace vorn::ui::kit {
namespace {

// Material's drawer width: wide enough for an entry's icon and text in every language.
constexpr int kPanelWidth = 304;

HdyFlap* asFlap(Gtk::Container* flap) {
    return HDY_FLAP(flap->gobj());
}

}  // namespace

Drawer::Drawer(Gtk::Widget& content, Gtk::Widget& panel)
    : flap_(Gtk::manage(Glib::wrap(GTK_CONTAINER(hdy_flap_new())))), panel_(panel) {
    HdyFlap* flap = asFlap(flap_);
    // Always folded: the panel lies over the content instead of pushing it aside, whatever the
    // window's width. GTK_PACK_START is the leading side, so right to left mirrors it.
    hdy_flap_set_fold_policy(flap, HDY_FLAP_FOLD_POLICY_ALWAYS);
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
}

void Drawer::open() {
    hdy_flap_set_reveal_flap(asFlap(flap_), TRUE);
    // Keyboard users start at the first entry of the drawer they opened.
    panel_.child_focus(Gtk::DIR_TAB_FORWARD);
}

void Drawer::close() {
    hdy_flap_set_reveal_flap(asFlap(flap_), FALSE);
}

bool Drawer::isOpen() const {
    return hdy_flap_get_reveal_flap(asFlap(flap_)) != FALSE;
}

}  // namespace vorn::ui::kit
