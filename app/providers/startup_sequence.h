#pragma once

// The app's start-up, in one place: each step runs once per run, in this order, after the
// previous one has ended, and a step that fails is logged ("BOOTSTRAP <step> ERROR: ...") while
// the next one still runs, so no start-up step can stop the app. The exceptions are the first
// two: the repair runs beside the reading of the stored session (initAuth), which waits for it
// only before a sign-in over the network; and the steps after the reading wait until it has
// succeeded, once or on the user's retry (they need the secure store), and until the repair has
// ended.
//
//   loadTheme                 the stored theme and language (given by the UI layer)
//   repairAbandonedSession    what a crashed run left in the engine, before anything reads it
//   initAuth                  the stored session, and the remembered sign-in when it is not valid
//   restoreState              the last VPN session
//   startListeningVpnStatus   the engine's status feed
//   loadServer                the stored server, or the fastest one when none is stored
//   checkSetup                whether the machine is set up for connecting (the setup banner)
//   getVpnRunning             the engine's running state
//   refreshAccount            the account from the service, for a session initAuth did not renew
//   DeviceBootstrapService    the device registration
//   startInternetWatchdog     with the signed-in user; restarted whenever the user changes,
//                             and for each newly signed-in user DeviceBootstrapService and
//                             loadUsage run again
//   startAutoRefresh          the device's traffic figures, loaded now and every few seconds
//   LocalNotificationService  the notification consent and the desktop notification service
//
// The screens only observe it: the root decider waits for initAuth (the one failure the user
// sees, with a retry), the main page for the end.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/change_notifier.h"
#include "app/core/shared_operation.h"
#include "app/core/signal.h"
#include "app/core/task.h"
#include "app/core/task_scope.h"

namespace vorn {

class AuthProvider;
class DeviceUsageProvider;
class VpnProvider;

// What the sequence does that belongs to other layers or to the machine; an empty member gets
// the app's own (none for the theme, which only the UI layer may load).
struct StartupDependencies {
    std::function<core::Task<void>()> loadTheme;
    std::function<core::Task<void>()> registerDevice;
    std::function<core::Task<void>()> initNotifications;
};

class StartupSequence : public core::ChangeNotifier {
  public:
    // The providers must outlive this object. The traffic state is linked to the session
    // controller at once, so that a restored session counts its traffic.
    StartupSequence(AuthProvider& auth, VpnProvider& vpn,
                    std::shared_ptr<DeviceUsageProvider> usage,
                    StartupDependencies dependencies = {});
    ~StartupSequence();
    StartupSequence(const StartupSequence&) = delete;
    StartupSequence& operator=(const StartupSequence&) = delete;

    // Runs the sequence in this object's own scope; later calls do nothing.
    void start();

    // The stored session has been read: the root decider may leave its launch screen.
    bool sessionRead() const { return sessionRead_; }
    // Reading the stored session failed; retrySignIn may read it again.
    bool signInFailed() const { return signInFailed_; }
    bool signingIn() const { return signingIn_; }
    // Every step has run.
    bool finished() const { return finished_; }
    // The names of the steps that have ended, in order (a retried initAuth once more).
    const std::vector<std::string>& stepsEnded() const { return stepsEnded_; }

    // Reads the stored session again after it failed, and goes on with the start-up once it
    // succeeds; does nothing while a reading runs or once one succeeded. Runs to its end whoever
    // awaits it.
    core::Task<void> retrySignIn();

  private:
    struct Step {
        const char* name;
        std::function<core::Task<void>()> run;
    };

    std::vector<Step> _stepsAfterSessionRead();
    core::Task<void> _run();
    // Runs the repair step, or joins it, unless it has run.
    core::Task<void> _repairOnce();
    core::Task<void> _repairStep();
    // Starts the steps after initAuth once the session has been read, and only once.
    void _continueOnceSessionRead();
    core::Task<void> _runAfterSessionRead();
    core::Task<void> _readAgain();
    core::Task<void> _runStep(Step step);
    core::Task<void> _loadTheme();
    // initAuth: sets the flags the root decider reads, and fails on with the reading's failure.
    core::Task<void> _initAuth();
    core::Task<void> _readStoredSession();
    core::Task<void> _repair();
    core::Task<void> _startListening();
    core::Task<void> _loadServer();
    core::Task<void> _checkSetup();
    core::Task<void> _getVpnRunning();
    core::Task<void> _refreshAccount();
    core::Task<void> _startInternetWatchdog();
    core::Task<void> _startAutoRefresh();
    core::Task<void> _initNotifications();
    // Restarts the watchdog with the signed-in user when another user (or nobody) is signed in,
    // and registers the device and loads its traffic again for a newly signed-in user.
    void _followUser();
    core::Task<void> _startForNewUser();

    AuthProvider& auth_;
    VpnProvider& vpn_;
    std::shared_ptr<DeviceUsageProvider> usage_;
    StartupDependencies dependencies_;
    bool started_ = false;
    bool sessionRead_ = false;
    bool signInFailed_ = false;
    bool signingIn_ = false;
    bool continued_ = false;
    bool autoLoginRan_ = false;
    bool finished_ = false;
    bool repaired_ = false;
    core::SharedOperation<void> repair_;
    std::vector<std::string> stepsEnded_;
    // The id of the user the watchdog was started with; nullopt for nobody.
    std::optional<std::int64_t> watchdogUserId_;
    core::Subscription authChanges_;
    // Last: the steps end before anything they use.
    core::TaskScope operations_;
};

}  // namespace vorn
