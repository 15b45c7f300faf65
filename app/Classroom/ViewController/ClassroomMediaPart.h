#pragma once

#include "platform/window/PermissionGate.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ControlCell;
class QuorvaneEngine;

// What the classroom coordinator gives its media part: the engine, the toast, the refreshes that
// follow a microphone or camera change, and the modal microphone alert.
class ClassroomMediaHost {
public:
    virtual ~ClassroomMediaHost() = default;

    virtual QuorvaneEngine *engine() = 0; // none before joining or after leaving
    virtual void showToast(const QString &text) = 0;
    virtual void refreshSpeakingIndicators() = 0;
    virtual void refreshShareControlBar() = 0;
    virtual void refreshCameraOffOverlays() = 0;
    // Runs the warning alert with these buttons (the first the default); answers the index chosen.
    virtual int runAlert(const QString &message, const QString &informative, const QStringList &buttons) = 0;
};

// The classroom's microphone and camera: the dock cells' actions, the microphone permission flow
// with its wait for a grant made in the system settings, and the camera switch. Main thread.
class ClassroomMediaPart final : public QObject {
    Q_OBJECT
public:
    ClassroomMediaPart(ClassroomMediaHost &host, std::shared_ptr<qv::window::PermissionGate> permissions,
                       ControlCell &micCell, ControlCell &cameraCell);

    bool micOnState() const { return micOnState_; }
    bool cameraOnState() const { return cameraOnState_; }
    bool micPendingGrant() const { return micPendingGrant_; }
    bool waitsForGrant() const { return bool(micPermissionObserver_); }

    void onMicToggled();
    // After the join: a microphone meant to be on asks for the permission it lacks.
    void checkMicrophoneAtJoin();
    void promptMicrophoneSettings();
    void applyMicEnabled(bool enabled);
    // Run each time the application becomes active while a grant is awaited.
    void checkMicrophoneGrant();
    void onCameraToggled();
    // The engine reported a camera failure: the camera counts as off, without a notice.
    void cameraFailed();
    void onSwitchCamera();

    static QString alertInformativeText();

private:
    // Asks the system for the microphone; on the main thread, while the part lives, a grant runs
    // `granted` and a refusal the settings prompt.
    void requestMicrophone(std::function<void()> granted);

    ClassroomMediaHost &host_;
    const std::shared_ptr<qv::window::PermissionGate> permissions_;
    ControlCell &micCell_;
    ControlCell &cameraCell_;
    bool micOnState_ = true; // a class starts with the microphone on
    bool cameraOnState_ = false;
    bool micPendingGrant_ = false;
    QMetaObject::Connection micPermissionObserver_;
};
