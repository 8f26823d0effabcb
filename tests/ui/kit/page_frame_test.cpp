// Tests the page frame on real GTK widgets under Xvfb: the window's back and refresh actions and
// their keys, pressed as the keyboard delivers them (the keys are found through the display's
// keymap, as GTK matches accelerators by key code), reach the page on top of the stack and no
// other; and a page's column keeps to its width in a wide window.
#include <gtest/gtest.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <string>

#include "app/ui/kit/handy.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/page.h"
#include "app/ui/kit/width_cap.h"
#include "app/ui/kit/window_actions.h"
#include "tests/support/key_press.h"
#include "tests/support/main_loop_wait.h"

// GTK's type-checking cast macros are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace vorn::ui::kit {
namespace {

using test_service::runLoopUntil;

// A page that counts its refreshes when it offers them.
class CountingPage : public Page {
  public:
    CountingPage(NavigationStack& navigation, bool refreshes, Back back = Back::toPageBelow)
        : Page(navigation, kFormWidth, back) {
        if (refreshes) {
            offerRefresh([this] { ++refreshes_; });
        }
        content().pack_start(*Gtk::manage(new Gtk::Label("content")), false, false);
        show_all();
    }
    int refreshes() const { return refreshes_; }

  private:
    int refreshes_ = 0;
};

// The application, made once: an application is registered once per process.
Glib::RefPtr<Gtk::Application> application() {
    static auto* shared = [] {
        initializeToolkit();
        auto* made = new Glib::RefPtr<Gtk::Application>(
            Gtk::Application::create("", Gio::APPLICATION_NON_UNIQUE));
        (*made)->register_application();
        return made;
    }();
    return *shared;
}

class PageFrameTest : public ::testing::Test {
  protected:
    PageFrameTest() {
        window.set_default_size(1280, 720);
        window.add(stack);
        window.show_all();
        gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
    }

    // Pushes a page and waits until it is shown, its back button placed.
    CountingPage& push(std::unique_ptr<CountingPage> page) {
        CountingPage& pushed = *page;
        stack.push(std::move(page));
        EXPECT_TRUE(runLoopUntil([&] { return pushed.get_mapped(); }));
        return pushed;
    }

    void press(guint keyval, GdkModifierType modifiers = GdkModifierType(0)) {
        test_support::pressKey(window, keyval, modifiers);
    }
    // Waits until only `depth` pages are left.
    void settle(std::size_t depth) {
        EXPECT_TRUE(runLoopUntil([&] { return stack.depth() == depth; }));
        while (gtk_events_pending()) {
            gtk_main_iteration_do(false);
        }
    }

    Gtk::ApplicationWindow window{application()};
    NavigationStack stack{std::make_unique<CountingPage>(stack, true, Page::Back::none)};
    WindowActions actions{stack};
};

TEST_F(PageFrameTest, RefreshKeysReachOnlyThePageOnTopAndBackKeysLeaveIt) {
    auto& root = dynamic_cast<CountingPage&>(stack.root());
    CountingPage& lists = push(std::make_unique<CountingPage>(stack, true));
    CountingPage& form = push(std::make_unique<CountingPage>(stack, false));
    EXPECT_TRUE(form.backButton().get_visible());
    EXPECT_FALSE(form.refreshButton().get_visible());

    // The form on top has no refresh: the page below it is not refreshed.
    press(GDK_KEY_F5);
    press(GDK_KEY_r, GDK_CONTROL_MASK);
    EXPECT_EQ(lists.refreshes(), 0);

    press(GDK_KEY_Left, GDK_MOD1_MASK);
    settle(2);
    ASSERT_EQ(&stack.top(), &lists);
    press(GDK_KEY_F5);
    press(GDK_KEY_r, GDK_CONTROL_MASK);
    EXPECT_EQ(lists.refreshes(), 2);
    EXPECT_EQ(root.refreshes(), 0);
    lists.refreshButton().clicked();
    EXPECT_EQ(lists.refreshes(), 3);

    press(GDK_KEY_Escape);
    settle(1);
    EXPECT_EQ(&stack.top(), &root);
}

TEST_F(PageFrameTest, BackOnTheRootDoesNothing) {
    auto& root = dynamic_cast<CountingPage&>(stack.root());
    EXPECT_FALSE(root.backButton().get_visible());
    for (auto keys : {std::function<void()>([&] { press(GDK_KEY_Left, GDK_MOD1_MASK); }),
                      std::function<void()>([&] { press(GDK_KEY_Escape); }),
                      std::function<void()>([&] { window.activate_action("back"); })}) {
        keys();
        settle(1);
        EXPECT_EQ(&stack.top(), &root);
    }
    // A page that is the root when it is made shows no back button either.
    stack.replaceAll(std::make_unique<CountingPage>(stack, false));
    settle(1);
    auto& alone = dynamic_cast<CountingPage&>(stack.top());
    ASSERT_TRUE(runLoopUntil([&] { return alone.get_mapped(); }));
    EXPECT_FALSE(alone.backButton().get_visible());
    EXPECT_FALSE(alone.activateBack());
}

// A page's own back (a page that hands a choice back, or has somewhere to go with nothing below
// it) is what every way back does; a page shown inside another (a settings layer) is reached.
TEST_F(PageFrameTest, EveryWayBackDoesThePagesOwnBackAndFindsAPageInsideTheTop) {
    CountingPage& own = push(std::make_unique<CountingPage>(stack, false));
    int backs = 0;
    own.setBack([&] { ++backs; });
    own.backButton().clicked();
    press(GDK_KEY_Escape);
    press(GDK_KEY_Left, GDK_MOD1_MASK);
    window.activate_action("back");
    EXPECT_EQ(backs, 4);
    EXPECT_EQ(stack.depth(), 2u);

    auto layers = std::make_unique<Gtk::Stack>();
    auto* inner = Gtk::manage(new CountingPage(stack, true));
    layers->add(*Gtk::manage(new Gtk::Label("spinner")));
    layers->add(*inner);
    layers->show_all();
    layers->set_visible_child(*inner);
    stack.push(std::move(layers));
    ASSERT_TRUE(runLoopUntil([&] { return inner->get_mapped(); }));
    EXPECT_TRUE(inner->backButton().get_visible());
    press(GDK_KEY_F5);
    EXPECT_EQ(inner->refreshes(), 1);
    press(GDK_KEY_Left, GDK_MOD1_MASK);
    settle(2);
    EXPECT_EQ(&stack.top(), &own);
}

TEST_F(PageFrameTest, APagesColumnKeepsToItsWidthInAWideWindow) {
    struct Case {
        int cap;
        const char* name;
    };
    for (const Case& c : {Case{kFormWidth, "form"}, Case{kListWidth, "list"}}) {
        SCOPED_TRACE(c.name);
        auto page = std::make_unique<Page>(stack, c.cap);
        Page& shown = *page;
        stack.push(std::move(page));
        ASSERT_TRUE(runLoopUntil([&] { return shown.content().get_allocated_width() > 1; }));
        gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
        ASSERT_EQ(window.get_allocated_width(), 1280);
        EXPECT_EQ(shown.content().get_allocated_width(), c.cap);
        int x = 0;
        int y = 0;
        shown.content().translate_coordinates(window, 0, 0, x, y);
        EXPECT_EQ(x, (1280 - c.cap) / 2);
        stack.pop();
        settle(1);
    }
}

}  // namespace
}  // namespace vorn::ui::kit
