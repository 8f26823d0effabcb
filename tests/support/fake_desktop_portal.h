#pragma once

// A stand-in for the desktop portal's appearance settings on the test's private session bus: it
// owns org.freedesktop.portal.Desktop on a connection of its own, answers the color-scheme
// setting and announces changes with SettingChanged, as a desktop does when the user flips its
// dark style. Calls are served on the thread's main context, so the test must run the loop.
#include <gio/gio.h>

#include <chrono>
#include <functional>

namespace vorn::theme::testing {

class FakeDesktopPortal {
  public:
    // Portals from before ReadOne answer only the older Read.
    enum class Methods { readAndReadOne, readOnly };

    explicit FakeDesktopPortal(guint32 colorScheme, Methods methods = Methods::readAndReadOne);
    ~FakeDesktopPortal();
    FakeDesktopPortal(const FakeDesktopPortal&) = delete;
    FakeDesktopPortal& operator=(const FakeDesktopPortal&) = delete;

    // Stores the new setting and announces it.
    void changeColorScheme(guint32 colorScheme);

    // The number of Read and ReadOne calls answered so far.
    int readsAnswered() const { return readsAnswered_; }

  private:
    static void methodCalled(GDBusConnection* connection, const gchar* sender,
                             const gchar* objectPath, const gchar* interfaceName,
                             const gchar* methodName, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);

    GDBusConnection* connection_;
    guint registration_ = 0;
    guint32 colorScheme_;
    int readsAnswered_ = 0;
};

// Another program on the bus announcing a setting change under the portal's path and
// interface, without being the portal.
void emitSettingChangedFromElsewhere(guint32 colorScheme);

// A connection of its own to the test's session bus.
GDBusConnection* newSessionConnection();

// Runs the loop until `done` holds; gives up (and returns false) only after a minute, so a
// fault shows as a failed check instead of a hung test.
bool runLoopUntil(const std::function<bool()>& done,
                  std::chrono::seconds patience = std::chrono::seconds(60));

}  // namespace vorn::theme::testing
