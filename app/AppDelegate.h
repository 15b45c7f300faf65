#pragma once

#include "app/Home/HomeRoutes.h"
#include "app/LaunchFlags.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class DeepLinkRouter;
class LinkHandOver;
class PrivacyConsentStore;
class QMainWindow;
namespace qv {
class Scheduler;
}

// The application's launch and termination sequence on the main thread. It owns the home window
// and the deep-link router, which takes the links among the arguments and those later launches hand over.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    struct Environment {
        QStringList arguments;
        PrivacyConsentStore &consent;
        // Shows the first-launch consent window modally; true when the user agreed.
        std::function<bool()> askFirstLaunchConsent;
        // The home view, classroom and meeting windows as the deep-link router reaches them.
        std::unique_ptr<HomeRoutes> home;
        // The timers of the launch (the automatic close).
        qv::Scheduler &scheduler;
        static Environment live();
    };

    // How the process ends when the launch ends it.
    struct EarlyExit {
        int code = 0;
        // Every early exit is deliberate and marks the clean exit, except the crash self-test's: its
        // crash modes must look like a crash, and its other modes mark the exit themselves or not.
        bool marksCleanExit = true;
        bool operator==(const EarlyExit &) const = default;
    };

    explicit AppDelegate(Environment environment);
    ~AppDelegate() override;

    // Runs the launch sequence. Answers how the process ends when it should end now (an exit-first
    // mode ran, or consent was refused); nothing when the event loop should run.
    std::optional<EarlyExit> applicationDidFinishLaunching();
    // The termination path: the clean exit is marked first, then a class in the home window is
    // torn down and its leave reported.
    void applicationWillTerminate();
    // The user opens the running application again (here: a later launch without arguments).
    void applicationShouldHandleReopen(bool hasVisibleWindows);
    // True while any of the application's windows is shown and not minimised.
    static bool hasVisibleWindows();
    // The meeting windows' way back when a meeting number turns out to be a class; false when a
    // forced update is pending or a live class holds the home window.
    bool openClassConference(const QString &meetingNo, const QString &displayName);

    QMainWindow *homeWindow() const { return homeWindow_.get(); }
    bool launchCompleted() const;
    // The system's request to open URLs: routed at once, or kept until the launch gets far enough.
    void openUrls(const QStringList &urls);

private:
    // Runs a mode of the flag table that ends the process; answers the exit code.
    int runMode(const LaunchFlag &mode);
    // A meeting mode over the open home window: the socket meeting window's self-check, or the
    // LiveKit room check.
    void startMeetingMode(const LaunchFlag &mode);
    bool passPrivacyGate();
    void armAutoClose();
    void watchApplication();
    // The sample classroom, shown without joining; the launch ends with it open.
    void showPreviewWindow();

    Environment environment_;
    const LaunchFlags flags_;
    std::unique_ptr<QMainWindow> homeWindow_;
    std::unique_ptr<QMainWindow> previewWindow_;
    std::unique_ptr<DeepLinkRouter> router_;
    std::unique_ptr<LinkHandOver> handOver_;
};
