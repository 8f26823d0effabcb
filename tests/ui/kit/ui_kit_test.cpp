// Tests the UI kit on real GTK widgets under Xvfb. Navigation is checked through what the stack
// shows and which pages still exist; the snack bar's hiding runs on a ManualClock that the test
// moves; the drawer's side is read from its panel's place in a real window, left to right and in
// Arabic; the width cap, the status page and dialogs from their allocations and properties.
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "app/core/clock.h"
#include "app/core/task_scope.h"
#include "app/core/testing/manual_clock.h"
#include "app/core/testing/run_task.h"
#include "app/theme/theme_controller.h"
#include "app/ui/kit/build_failure_surface.h"
#include "app/ui/kit/drawer.h"
#include "app/ui/kit/handy.h"
#include "app/ui/kit/modal_dialog.h"
#include "app/ui/kit/navigation_stack.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/status_page.h"
#include "app/ui/kit/width_cap.h"
#include "app/utils/testing/log_capture.h"
#include "tests/support/main_loop_wait.h"

// GTK's type-checking cast macros are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace vorn::ui::kit {
namespace {

using namespace std::chrono_literals;
using test_service::runLoopUntil;

// A page that records its own end, so a test sees when the stack destroyed it.
class Page : public Gtk::Label {
  public:
    // The set holds names, so live pages need distinct ones: two called "servers" would count
    // once, and the first to go would erase the entry for both. The set must outlive the page.
    Page(std::string name, std::set<std::string>* alive) : Gtk::Label(name), alive_(alive) {
        alive_->insert(name);
    }
    // The label base is still whole while this body runs, so its text can be read as the key. A
    // test that changed a page's text would leave the old name in the set.
    ~Page() override { alive_->erase(get_text()); }

  private:
    std::set<std::string>* alive_;
};

class KitTest : public ::testing::Test {
  protected:
    KitTest() {
        initializeToolkit();
        window.set_default_size(400, 600);
    }

    // Call it once the window has its child: show_all reaches only the widgets already added.
    // Waiting for a draw makes sure sizes and positions are allocated before a test reads them.
    void showWindow() {
        window.show_all();
        gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
    }

    Gtk::Window window;
};

class NavigationStackTest : public KitTest {
  protected:
    NavigationStackTest() {
        window.add(stack);
        showWindow();
    }

    std::unique_ptr<Gtk::Widget> page(const std::string& name) {
        return std::make_unique<Page>(name, &alive);
    }
    // Holds only while a label is the visible child, since the cast is unchecked. A test that
    // pushes another kind of widget may ask again once a label page is back on view.
    std::string shown() { return static_cast<Gtk::Label*>(stack.get_visible_child())->get_text(); }
    // Leaving pages are destroyed from the loop, after their transition.
    void settle() {
        // After a pop from three pages the depth is 2 at once, while the set still holds three
        // names until the leaving page is destroyed. A timeout ends only this helper; the calling
        // test goes on.
        ASSERT_TRUE(runLoopUntil([&] { return alive.size() == stack.depth(); }));
    }

    // Declared before the stack because the stack's initializer already creates the root page,
    // which enters its name here. Members are destroyed in reverse, so the last pages can still
    // erase themselves.
    std::set<std::string> alive;
    NavigationStack stack{page("root")};
};

TEST_F(NavigationStackTest, PushPopReplaceAndBackToRootKeepOnlyTheStackAlive) {
    stack.push(page("servers"));
    stack.push(page("settings"));
    EXPECT_EQ(stack.depth(), 3u);
    EXPECT_EQ(shown(), "settings");

    // The page on view is checked before settling: it must change with the call itself, not when
    // the old page is finally destroyed.
    EXPECT_TRUE(stack.pop());
    EXPECT_EQ(shown(), "servers");
    settle();
    EXPECT_EQ(alive, (std::set<std::string>{"root", "servers"}));

    stack.replace(page("sign-in"));
    EXPECT_EQ(shown(), "sign-in");
    EXPECT_EQ(stack.depth(), 2u);
    settle();
    EXPECT_EQ(alive, (std::set<std::string>{"root", "sign-in"}));

    stack.push(page("sign-up"));
    stack.push(page("reset"));
    // Two pages leave in one call, so settling here waits for both "sign-up" and the page under
    // it, "sign-in", as well as "reset".
    stack.backToRoot();
    EXPECT_EQ(shown(), "root");
    settle();
    EXPECT_EQ(alive, std::set<std::string>{"root"});

    // The root stays: a pop there is refused, a replace swaps the root itself (sign-out).
    EXPECT_FALSE(stack.pop());
    stack.replace(page("new root"));
    settle();
    EXPECT_EQ(alive, std::set<std::string>{"new root"});
    EXPECT_EQ(&stack.root(), &stack.top());
}

TEST_F(NavigationStackTest, AScreenThatOpenedAPageResumesOnceThePageHasGone) {
    core::TaskScope tasks;
    int resumed = 0;
    for (int round = 0; round < 2; ++round) {
        // The coroutine gets all it needs as parameters, which are kept in its frame. Captures
        // would live in the lambda object, a temporary that is gone after this statement, while
        // the task is still waiting.
        tasks.spawn([](NavigationStack* on, std::unique_ptr<Gtk::Widget> page,
                       int* ended) -> core::Task<void> {
            co_await on->pushAndWaitUntilGone(std::move(page));
            ++*ended;
        }(&stack, page("servers"), &resumed));
        EXPECT_EQ(shown(), "servers");
        // Gives a task that resumes too early the time to show it: the count must still be 0 in
        // the first round and 1 in the second.
        test_service::runLoopFor(50ms);
        EXPECT_EQ(resumed, round);
        // Popped the first time; passed by a return to the root the second.
        if (round == 0) {
            stack.pop();
        } else {
            // With another page on top, "servers" is no longer the visible one when it goes, so
            // the wait must end for a page removed from the middle too.
            stack.push(page("settings"));
            stack.backToRoot();
        }
        ASSERT_TRUE(runLoopUntil([&] { return resumed == round + 1; }));
    }
}

TEST_F(NavigationStackTest, APageItsOwnBackButtonPopsOutlivesTheClick) {
    bool destroyedInsideClick = false;
    bool inClick = false;
    struct BackButton : Gtk::Button {
        BackButton(bool* inside, bool* destroyedInside)
            : Gtk::Button("Back"), inside_(inside), destroyedInside_(destroyedInside) {}
        // Copies the click flag at the moment of destruction, so the result is true only if the
        // button dies while its own handler is running.
        ~BackButton() override { *destroyedInside_ = *inside_; }
        bool* inside_;
        bool* destroyedInside_;
    };
    auto back = std::make_unique<BackButton>(&inClick, &destroyedInsideClick);
    back->signal_clicked().connect([&] {
        inClick = true;
        stack.pop();
        inClick = false;
    });
    // The plain pointer is taken before ownership moves into the stack; it is used for the click
    // alone, as the button is gone afterwards.
    Gtk::Button* button = back.get();
    stack.push(std::move(back));
    button->clicked();
    // Counts the stack's children instead of settling: this button never enters the set of live
    // names, so one name and a depth of 1 would match before it was destroyed.
    ASSERT_TRUE(runLoopUntil([&] { return stack.get_children().size() == 1; }));
    EXPECT_FALSE(destroyedInsideClick);
    EXPECT_EQ(shown(), "root");
}

class SnackBarTest : public KitTest {
  protected:
    SnackBarTest() {
        overlay.add(content);
        overlay.add_overlay(snackBar);
        window.add(overlay);
        showWindow();
    }

    core::testing::ManualClock clock;
    // Sits between the clock it refers to and the snack bar, so the manual clock is in place
    // before the bar is built and until after it is destroyed.
    core::ScopedClock useClock{clock};
    Gtk::Overlay overlay;
    Gtk::Label content{"page"};
    SnackBar snackBar;
};

TEST_F(SnackBarTest, APlainMessageHidesAfterItsTimeAndANewOneTakesItsPlace) {
    snackBar.showMessage("Logged in successfully");
    EXPECT_TRUE(snackBar.showing());
    EXPECT_FALSE(snackBar.hasAction());
    clock.advance(3s);
    snackBar.showMessage("Failed to stop VPN");
    EXPECT_EQ(snackBar.message(), "Failed to stop VPN");
    // The second message has its own full time, not what was left of the first.
    clock.advance(3s);
    EXPECT_TRUE(snackBar.showing());
    // Together with the 3 s before it, this makes exactly kShowTime since the second message, so
    // the bar must hide on reaching its time, not some time later.
    clock.advance(SnackBar::kShowTime - 3s);
    EXPECT_FALSE(snackBar.showing());
}

TEST_F(SnackBarTest, AMessageWithAnActionStaysUntilPressedOrClosed) {
    int subscribed = 0;
    snackBar.showMessage("Access denied", SnackBarAction{"Subscribe", [&] { ++subscribed; }});
    clock.advance(60s);
    ASSERT_TRUE(snackBar.showing());
    EXPECT_EQ(snackBar.actionButton().get_label(), "Subscribe");
    EXPECT_EQ(snackBar.closeButton().get_tooltip_text(), "Dismiss");
    snackBar.actionButton().clicked();
    EXPECT_EQ(subscribed, 1);
    EXPECT_FALSE(snackBar.showing());

    snackBar.showMessage("Access denied", SnackBarAction{"Subscribe", [&] { ++subscribed; }});
    // Closing hides the bar without running the action, which is why the count stays at 1 from the
    // earlier press.
    snackBar.closeButton().clicked();
    EXPECT_FALSE(snackBar.showing());
    EXPECT_EQ(subscribed, 1);

    // A plain message after one with an action hides by itself again, action and all.
    snackBar.showMessage("Logged in successfully");
    EXPECT_FALSE(snackBar.hasAction());
    clock.advance(SnackBar::kShowTime);
    EXPECT_FALSE(snackBar.showing());
}

TEST_F(SnackBarTest, ScreenReadersHearEachMessageAsANotification) {
    snackBar.showMessage("Logged in successfully");
    AtkObject* notification = nullptr;
    // The notification is the box inside the revealer.
    notification = gtk_widget_get_accessible(snackBar.get_child()->gobj());
    EXPECT_EQ(atk_object_get_role(notification), ATK_ROLE_NOTIFICATION);
    EXPECT_STREQ(atk_object_get_name(notification), "Logged in successfully");
}

// One run of the drawer test. The name becomes the suffix of the test's name, so it must be unique
// and made of letters and digits.
struct DrawerSide {
    Gtk::TextDirection direction;
    bool panelOnTheRight;
    const char* name;
};

class DrawerTest : public KitTest, public ::testing::WithParamInterface<DrawerSide> {
  protected:
    // The default direction belongs to the whole process. Resetting it here, which happens even
    // after a failed assertion, keeps the Arabic case from mirroring later tests.
    ~DrawerTest() override { Gtk::Widget::set_default_direction(Gtk::TEXT_DIR_LTR); }
};

TEST_P(DrawerTest, OpensOverTheContentOnTheLeadingSide) {
    Gtk::Widget::set_default_direction(GetParam().direction);
    auto* content = Gtk::manage(new Gtk::Label("content"));
    auto* panel = Gtk::manage(new Gtk::Button("Log In"));
    Drawer drawer(*content, *panel);
    window.add(drawer.widget());
    showWindow();
    EXPECT_FALSE(drawer.isOpen());

    drawer.open();
    ASSERT_TRUE(runLoopUntil([&] { return panel->get_mapped(); }));
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
    int x = 0;
    int y = 0;
    panel->translate_coordinates(window, 0, 0, x, y);
    const int windowWidth = window.get_allocated_width();
    // Right to left, the panel's far edge must meet the window's: in a window 400 wide, a panel of
    // 300 would start at 100. Left to right it starts at 0.
    if (GetParam().panelOnTheRight) {
        EXPECT_EQ(x + panel->get_allocated_width(), windowWidth);
    } else {
        EXPECT_EQ(x, 0);
    }
    // Over the content, not beside it: the content keeps the whole width.
    EXPECT_EQ(content->get_allocated_width(), windowWidth);
    // Asks for the focus widget within its window, which does not depend on the window itself
    // having the keyboard focus.
    EXPECT_TRUE(panel->is_focus());

    drawer.close();
    EXPECT_FALSE(drawer.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Kit, DrawerTest,
                         ::testing::Values(DrawerSide{Gtk::TEXT_DIR_LTR, false, "english"},
                                           DrawerSide{Gtk::TEXT_DIR_RTL, true, "arabic"}),
                         [](const auto& side) { return std::string(side.param.name); });

TEST_F(KitTest, TheWidthCapCentresAColumnOf430AndFollowsNarrowerWindows) {
    Gtk::Label column("form");
    window.add(capWidth(column, kSignInCardWidth));
    // Replaces the fixture's width of 400 before the window is first shown, as a default size
    // counts only then. The window has to be wider than the column for centring to show: at 800, a
    // column of 430 starts at 185.
    window.set_default_size(800, 300);
    showWindow();
    EXPECT_EQ(column.get_allocated_width(), kSignInCardWidth);
    int x = 0;
    int y = 0;
    column.translate_coordinates(window, 0, 0, x, y);
    EXPECT_EQ(x, (window.get_allocated_width() - kSignInCardWidth) / 2);

    window.resize(380, 300);
    ASSERT_TRUE(runLoopUntil([&] { return window.get_allocated_width() == 380; }));
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
    // 380 is below the cap, so the column takes the whole width instead of forcing the window
    // wider.
    EXPECT_EQ(column.get_allocated_width(), 380);
}

TEST_F(KitTest, EveryStatusPageShowsItsIconAtTheOneSize) {
    StatusPage page("dialog-error-symbolic");
    page.setTitle("Something went wrong.");
    auto* retry = Gtk::manage(new Gtk::Button("Try again"));
    page.setChild(*retry);
    window.add(page.widget());
    showWindow();
    // The icon is the one image inside the page's template.
    GtkImage* icon = nullptr;
    // A named std::function, so that the lambda can call itself for each child. GTK's callback is
    // a plain function pointer and cannot capture, so the function travels as its user data.
    std::function<void(GtkWidget*)> find = [&](GtkWidget* widget) {
        if (GTK_IS_IMAGE(widget)) {
            icon = GTK_IMAGE(widget);
        } else if (GTK_IS_CONTAINER(widget)) {
            // Unlike gtk_container_foreach, forall also visits a container's internal children,
            // where the parts of a template may be.
            gtk_container_forall(
                GTK_CONTAINER(widget),
                [](GtkWidget* child, gpointer search) {
                    (*static_cast<std::function<void(GtkWidget*)>*>(search))(child);
                },
                &find);
        }
    };
    find(page.widget().gobj());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(gtk_image_get_pixel_size(icon), StatusPage::kIconSize);
    const gchar* iconName = nullptr;
    gtk_image_get_icon_name(icon, &iconName, nullptr);
    EXPECT_STREQ(iconName, "dialog-error-symbolic");
    EXPECT_TRUE(retry->get_mapped());
}

TEST_F(KitTest, ADialogIsModalForItsWindowAndAnswersWithoutANestedLoop) {
    Gtk::Button anchor("anchor");
    window.add(anchor);
    showWindow();
    Gtk::Dialog dialog;
    dialog.add_button("OK", Gtk::RESPONSE_OK);
    // The anchor is already inside the shown window at this point; the dialog is tied to the
    // window found from it.
    makeModalFor(dialog, anchor);
    EXPECT_EQ(dialog.get_transient_for(), &window);
    EXPECT_TRUE(dialog.get_modal());

    std::optional<int> answer;
    // Declared after the dialog and the answer, so the scope is destroyed before the two objects
    // its task points to.
    core::TaskScope tasks;
    tasks.spawn([](Gtk::Dialog* shown, std::optional<int>* out) -> core::Task<void> {
        *out = co_await awaitResponse(*shown);
    }(&dialog, &answer));
    // The response is sent only once the dialog is on screen; the test then turns the main loop
    // itself until the task has stored the answer.
    ASSERT_TRUE(runLoopUntil([&] { return dialog.get_mapped(); }));
    dialog.response(Gtk::RESPONSE_OK);
    ASSERT_TRUE(runLoopUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, Gtk::RESPONSE_OK);
}

TEST_F(KitTest, APartThatFailsToBuildIsReplacedAndLogged) {
    testing::LogCapture log;
    std::unique_ptr<Gtk::Widget> part =
        buildOrReplace([]() -> std::unique_ptr<Gtk::Widget> { throw std::runtime_error("boom"); });
    auto* surface = dynamic_cast<Gtk::Label*>(part.get());
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->get_text(), "Something went wrong. Please wait and try again.");
    // The log is polled from the main loop, so the entry may arrive after the call returns. The
    // exception's text belongs there, while the label keeps to its general message.
    ASSERT_TRUE(runLoopUntil([&] { return log.contains("FRAMEWORK_ERROR: "); }));
    EXPECT_TRUE(log.contains("boom"));

    std::unique_ptr<Gtk::Widget> built =
        buildOrReplace([] { return std::make_unique<Gtk::Label>("built"); });
    // A builder that succeeds gets its own widget handed through, not the replacement label.
    EXPECT_EQ(static_cast<Gtk::Label*>(built.get())->get_text(), "built");
}

}  // namespace
}  // namespace vorn::ui::kit
