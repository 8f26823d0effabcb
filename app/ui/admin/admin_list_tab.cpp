#include "app/ui/admin/admin_list_tab.h"

#include "app/ui/admin/admin_failure.h"
#include "app/ui/admin/admin_rows.h"

namespace vorn::ui {

AdminListTab::AdminListTab(ScreenContext& context, const AdminListLook& look,
                           std::function<void()> press)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), context_(context) {
    if (!look.searchHint.empty()) {
        search_ = std::make_unique<AdminSearchRow>(
            look.searchHint, look.buttonLabel, look.buttonIcon, [this] { run(load(1)); },
            std::move(press));
        pack_start(*search_, false, false);
    } else if (!look.buttonLabel.empty()) {
        button_ = std::make_unique<Gtk::Button>(look.buttonLabel);
        button_->set_image_from_icon_name(look.buttonIcon);
        button_->set_always_show_image(true);
        button_->set_halign(Gtk::ALIGN_END);
        button_->signal_clicked().connect(std::move(press));
        pack_start(*button_, false, false);
    }
    pack_start(loading_, false, false);
    rows_.set_selection_mode(Gtk::SELECTION_NONE);
    rows_.get_style_context()->add_class("content");
    pack_start(rows_, false, false);
    if (look.paged) {
        pager_ = std::make_unique<AdminPager>([this](std::int64_t page) { run(load(page)); });
        pack_start(*pager_, false, false);
    }
    show_all();
}

void AdminListTab::run(core::Task<void> work) {
    scope_.spawn(tellFailure(context_, std::move(work)));
}

void AdminListTab::showItems(const std::vector<Gtk::ListBoxRow*>& items, std::int64_t currentPage,
                             std::int64_t lastPage) {
    currentPage_ = currentPage;
    clearList(rows_);
    for (Gtk::ListBoxRow* item : items) {
        item->show_all();
        rows_.append(*item);
    }
    if (pager_) {
        pager_->setPages(currentPage, lastPage);
    }
}

}  // namespace vorn::ui
