#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class PrivacyConsentStore;
class QMainWindow;

// The application's launch and termination sequence on the main thread. It owns the home window.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    struct Environment {
        QStringList arguments;
        PrivacyConsentStore &consent;
        // Shows the first-launch consent window modally; true when the user agreed.
        std::function<bool()> askFirstLaunchConsent;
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
    bool launchCompleted() const { return launchCompleted_; }

private:
    bool passPrivacyGate();

    Environment environment_;
    std::unique_ptr<QMainWindow> homeWindow_;
    bool launchCompleted_ = false;
};
