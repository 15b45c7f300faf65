#pragma once

#include "app/Classroom/ScreenShareSelection.h"
#include "app/Classroom/ShareResumeInfo.h"

#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <optional>

class ClassroomSharing;
class ClassroomViewController;

// The screen-recording permission of a share: the resume record stored first, the explanation with
// the settings pane, up to four checks a second apart, the offer to restart, and the resume of a
// share after a restart. Main thread.
class ClassroomSharePermission final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollInterval {1000};
    static constexpr int kPollAttempts = 3;

    ClassroomSharePermission(ClassroomViewController &controller, ClassroomSharing &sharing);
    ~ClassroomSharePermission() override;

    // The machine's answer now: the permission gate's screen-capture state is authorised.
    bool preflight() const;
    void beginScreenCapturePermissionFlow(const ScreenShareSelection &selection);
    void pollScreenCapturePermission(int attemptsLeft);
    void finishPermissionFlow();
    void offerRelaunchForPermission(const ScreenShareSelection &selection);
    ShareResumeInfo resumeInfoForRestart(const ScreenShareSelection &selection) const;
    void resumeShareWithSelection(const ScreenShareSelection &selection);
    // Removes the resume record unless the application is restarting itself.
    void removeRecordUnlessRelaunching() const;

    // The informative text of the first alert.
    static QString explanation();

    bool active() const { return active_; }
    bool alertShowing() const { return alertShowing_; }
    const std::optional<ScreenShareSelection> &pending() const { return pending_; }

private:
    bool stillWaiting() const;
    void giveUp(const QString &toast);

    ClassroomViewController &controller_;
    ClassroomSharing &sharing_;
    bool active_ = false;
    bool alertShowing_ = false;
    std::optional<ScreenShareSelection> pending_;
    QMetaObject::Connection becameActive_;
};
