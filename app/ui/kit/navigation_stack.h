#pragma once

// The window's pages, one above the other: push, pop, replace and back to the root. Only the top
// page is shown; a page that leaves slides away and is destroyed once its transition has ended
// (never inside the handler that asked for it, so a page's own back button may pop it). Forward
// moves follow the reading direction: a pushed page comes in from the right in English and from
// the left in Arabic and Persian.
#include <gtkmm/stack.h>

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "app/core/completion.h"
#include "app/core/loop.h"
#include "app/core/task.h"

namespace vorn::ui::kit {

class NavigationStack : public Gtk::Stack {
  public:
    explicit NavigationStack(std::unique_ptr<Gtk::Widget> root);
    ~NavigationStack() override;

    void push(std::unique_ptr<Gtk::Widget> page);
    // Pushes `page` and completes once it has left the stack (popped, replaced or passed by a
    // return to the root), for a screen that waits for a page it opened; a page hands its
    // result back through state the two share.
    core::Task<void> pushAndWaitUntilGone(std::unique_ptr<Gtk::Widget> page);
    // The page below the top comes back; the root never leaves. False when only the root is left.
    bool pop();
    // The top page leaves for `page` (the root too, when it is the only page).
    void replace(std::unique_ptr<Gtk::Widget> page);
    // Every page above the root leaves at once.
    void backToRoot();
    // Every page leaves at once for `page`, which becomes the root.
    void replaceAll(std::unique_ptr<Gtk::Widget> page);

    std::size_t depth() const { return pages_.size(); }
    Gtk::Widget& top() const { return *pages_.back(); }
    Gtk::Widget& root() const { return *pages_.front(); }

  private:
    enum class Move { forward, back };
    void showTop(Move move);
    void leave(std::unique_ptr<Gtk::Widget> page);
    void releaseLeavingPagesLater();

    std::vector<std::unique_ptr<Gtk::Widget>> pages_;
    std::vector<std::unique_ptr<Gtk::Widget>> leaving_;
    std::map<const Gtk::Widget*, core::Completion<>> gone_;
    core::ScheduledCallPtr release_;
};

}  // namespace vorn::ui::kit
