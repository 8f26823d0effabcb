#pragma once

// What the admin console's list tabs share: the row above the list (a search field with a
// button, or a button alone), the thin bar while a page loads, the one list of rows, the
// pager below it, and failures told in the snack bar. A failed load keeps the list as it was.
// Each tab gives only what differs: its look, how it fetches a page and how it draws an item,
// and its actions.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/listbox.h>
#include <gtkmm/listboxrow.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/task.h"
#include "app/core/task_scope.h"
#include "app/services/admin_api_service.h"
#include "app/ui/admin/admin_list_parts.h"
#include "app/ui/app_state.h"

namespace vorn::ui {

struct AdminListLook {
    // Without a hint there is no search field, and the button stands alone at the row's end.
    std::string searchHint;
    // Without a label there is no row above the list.
    std::string buttonLabel;
    std::string buttonIcon;
    bool paged = true;
};

class AdminListTab : public Gtk::Box {
  public:
    // Only in a tab with a search field.
    AdminSearchRow& searchRow() { return *search_; }
    // The button above the list, in a search row or alone.
    Gtk::Button& button() { return search_ ? search_->button() : *button_; }
    Gtk::ListBox& list() { return rows_; }
    // Only in a paged tab.
    AdminPager& pager() { return *pager_; }

  protected:
    // `press` is what the button above the list does.
    AdminListTab(ScreenContext& context, const AdminListLook& look, std::function<void()> press);

    // Fetches page `page` (with the search text, where there is one) and shows it.
    virtual core::Task<void> load(std::int64_t page) = 0;
    core::Task<void> reload() { return load(currentPage_); }
    // Starts `work` in the tab's scope; a failure is told, then logged.
    void run(core::Task<void> work);

    std::string searchText() const { return search_ ? search_->text() : std::string(); }
    void setLoading(bool loading) { loading_.setLoading(loading); }
    // Replaces the shown items with `items` (managed widgets) and the pager's pages.
    void showItems(const std::vector<Gtk::ListBoxRow*>& items, std::int64_t currentPage,
                   std::int64_t lastPage);

    ScreenContext& context_;
    // Declared before the scope: the tasks use the service until the scope has ended them.
    AdminApiService api_;

  private:
    std::unique_ptr<AdminSearchRow> search_;
    std::unique_ptr<Gtk::Button> button_;
    AdminLoadingBar loading_;
    Gtk::ListBox rows_;
    std::unique_ptr<AdminPager> pager_;
    std::int64_t currentPage_ = 1;
    core::TaskScope scope_;
};

// A page of the items a tab lists, with its place among the pages.
template <class Item>
struct AdminListPage {
    std::vector<Item> items;
    std::int64_t currentPage = 1;
    std::int64_t lastPage = 1;
};

// A list tab of one kind of record: the tab gives how to fetch a page and how to draw an item.
template <class Item>
class AdminListTabOf : public AdminListTab {
  public:
    // The items of the page shown, in the order received.
    const std::vector<Item>& items() const { return items_; }

  protected:
    using AdminListTab::AdminListTab;

    virtual core::Task<AdminListPage<Item>> fetchPage(std::int64_t page) = 0;
    // A managed row of the list (admin_rows.h).
    virtual Gtk::ListBoxRow& drawItem(const Item& item) = 0;

    core::Task<void> load(std::int64_t page) override {
        setLoading(true);
        AdminListPage<Item> fetched;
        try {
            fetched = co_await fetchPage(page);
        } catch (...) {
            setLoading(false);
            throw;
        }
        items_ = std::move(fetched.items);
        std::vector<Gtk::ListBoxRow*> drawn;
        for (const Item& item : items_) {
            drawn.push_back(&drawItem(item));
        }
        showItems(drawn, fetched.currentPage, fetched.lastPage);
        setLoading(false);
    }

  private:
    std::vector<Item> items_;
};

}  // namespace vorn::ui
