/*
 * Sends both the back button and the Escape key through goBack(), which pops the navigation stack
 * only when it holds more than one page, and hides the button when there is nothing to return to.
 */
#include "app/ui/kit/page_title_bar.h"

#include <gdk/gdkkeysyms.h>

#include "app/ui/kit/icon_button_name.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui::kit {

PageTitleBar::PageTitleBar(Gtk::Widget& page, NavigationStack* navigation)
    : navigation_(navigation) {
    set_show_close_button(false);
    get_style_context()->add_class("page-title-bar");
    back_.set_image_from_icon_name("go-previous-symbolic");
    nameIconButton(back_, texts().back());
    back_.signal_clicked().connect([this] { goBack(); });
    // Keeps the show_all() below from revealing the button; showBackButton() decides that when the
    // page is mapped.
    back_.set_no_show_all(true);
    pack_start(back_);
    title_.get_style_context()->add_class("title");
    set_custom_title(title_);
    // Whether there is a page below is known once the page is on the stack.
    page.signal_map().connect([this] { showBackButton(); });
    // Passing false runs this before the default handler; when goBack() returns false, Escape
    // travels on as an ordinary key.
    page.signal_key_press_event().connect(
        [this](GdkEventKey* event) { return event->keyval == GDK_KEY_Escape && goBack(); }, false);
    show_all();
}

void PageTitleBar::setTitle(const std::string& title) {
    title_.set_text(title);
    nameIconButton(back_, texts().back());
}

void PageTitleBar::showBackButton() {
    back_.set_visible(navigation_ != nullptr && navigation_->depth() > 1);
}

bool PageTitleBar::goBack() {
    if (navigation_ == nullptr || navigation_->depth() <= 1) {
        return false;
    }
    return navigation_->pop();
}

}  // namespace vorn::ui::kit
