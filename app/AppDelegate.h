#pragma once

#include "app/HomeRoutes.h"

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
        static Environment live();
    };

    explicit AppDelegate(Environment environment);
    ~AppDelegate() override;

    // Runs the launch sequence. Answers an exit code when the process should end now (an exit-first
    // mode ran, or consent was refused); nothing when the event loop should run.
    std::optional<int> applicationDidFinishLaunching();
    // The termination path: the clean exit is marked first.
    void applicationWillTerminate();

    QMainWindow *homeWindow() const { return homeWindow_.get(); }
    bool launchCompleted() const;
    // The system's request to open URLs: routed at once, or kept until the launch gets far enough.
    void openUrls(const QStringList &urls);

private:
    bool passPrivacyGate();

    Environment environment_;
    std::unique_ptr<QMainWindow> homeWindow_;
    std::unique_ptr<DeepLinkRouter> router_;
    std::unique_ptr<LinkHandOver> handOver_;
};
