/*
 * Switches the classroom's microphone and camera, keeping the recorded state, the engine and the
 * dock cells in step. Turning the microphone on, and the check at join, ask the permission gate
 * first; a refusal leads to the settings prompt, which begins a wait that ends when the
 * application becomes active with the permission granted. `micPendingGrant_` and the activation
 * connection hold that wait and are cleared together. The engine is fetched anew at each use and
 * may be absent, in which case state and cells still change.
 */
#include "app/Classroom/ViewController/ClassroomMediaPart.h"

#include "app/Shared/ControlCell.h"
#include "app/Shared/SharePermissionGate.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "sdk/QuorvaneEngine.h"

#include <QGuiApplication>
#include <QPointer>

using qv::window::Permission;
using qv::window::PermissionState;

ClassroomMediaPart::ClassroomMediaPart(ClassroomMediaHost &host,
                                       std::shared_ptr<qv::window::PermissionGate> permissions, ControlCell &micCell,
                                       ControlCell &cameraCell)
    : host_(host)
    , permissions_(std::move(permissions))
    , micCell_(micCell)
    , cameraCell_(cameraCell)
{}

QString ClassroomMediaPart::alertInformativeText()
{
    return QStringLiteral("青岚书苑无法使用麦克风,课堂上将无法听到你的声音。\n\n请在系统的「声音」设置中选择可用的"
                          "输入设备并取消静音,返回青岚书苑会自动恢复语音。");
}

// Turning on follows the gate's answer: restricted or denied only prompts and leaves the state
// off, an undecided permission turns the microphone on once the request is granted, and an
// authorized one turns it on at once.
void ClassroomMediaPart::onMicToggled()
{
    // Turning the microphone off never consults the permission.
    if (micOnState_)
        return applyMicEnabled(false);
    switch (permissions_->state(Permission::microphone)) {
    case PermissionState::restricted:
    case PermissionState::denied:
        promptMicrophoneSettings();
        return;
    case PermissionState::notDetermined:
        // The bare `this` relies on requestMicrophone() running the callback only while the part
        // lives.
        requestMicrophone([this] { applyMicEnabled(true); });
        return;
    case PermissionState::authorized:
        break;
    }
    applyMicEnabled(true);
}

// A refusal here leaves `micOnState_` true, and checkMicrophoneGrant() later hands that value to
// the engine once the permission arrives.
void ClassroomMediaPart::checkMicrophoneAtJoin()
{
    if (!micOnState_)
        return;
    switch (permissions_->state(Permission::microphone)) {
    case PermissionState::authorized:
        return;
    case PermissionState::restricted:
    case PermissionState::denied:
        promptMicrophoneSettings();
        return;
    case PermissionState::notDetermined:
        // The microphone is already meant to be on: only the engine needs telling.
        requestMicrophone([this] {
            quorvaneDebugLog(QStringLiteral("mic: 麦克风授权成功,开启采集"));
            if (QuorvaneEngine *engine = host_.engine())
                engine->setMicEnabled(true);
        });
        return;
    }
}

void ClassroomMediaPart::requestMicrophone(std::function<void()> granted)
{
    // The answer comes from another thread; checked on the main thread, it does nothing once the
    // part is gone.
    permissions_->request(Permission::microphone,
                          [part = QPointer<ClassroomMediaPart>(this), granted = std::move(granted)](bool answer) {
                              qv::onMain([part, granted, answer] {
                                  if (!part)
                                      return;
                                  if (answer)
                                      granted();
                                  else
                                      part->promptMicrophoneSettings();
                              });
                          });
}

// The first call opens the alert; further calls during the wait show only a toast. Choosing 稍后
// (index 1) does not end the wait, since only checkMicrophoneGrant() clears the flag.
void ClassroomMediaPart::promptMicrophoneSettings()
{
    if (micPendingGrant_) {
        host_.showToast(QStringLiteral("麦克风不可用,请在系统的声音设置中检查输入设备后返回"));
        return;
    }
    // Flag and observer are set before the modal alert, because its event loop goes on delivering
    // events: a second prompt or an activation during the alert must find the wait in place.
    micPendingGrant_ = true;
    if (!micPermissionObserver_)
        micPermissionObserver_ =
            connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    checkMicrophoneGrant();
            });
    const int chosen = host_.runAlert(QStringLiteral("麦克风不可用"), alertInformativeText(),
                                      {QStringLiteral("打开系统设置"), QStringLiteral("稍后")});
    if (chosen == 0)
        SharePermissionGate::openSettingsPane(QStringLiteral("Privacy_Microphone"));
}

// `micOnState_` is set before the refreshes, so a host that reads micOnState() while refreshing
// gets the new value.
void ClassroomMediaPart::applyMicEnabled(bool enabled)
{
    if (QuorvaneEngine *engine = host_.engine())
        engine->setMicEnabled(enabled);
    micOnState_ = enabled;
    micCell_.setState(enabled ? InClassControlState::on : InClassControlState::off);
    host_.refreshSpeakingIndicators();
    host_.refreshShareControlBar();
    host_.showToast(enabled ? QStringLiteral("已开启麦克风") : QStringLiteral("已关闭麦克风"));
}

// Without the permission it returns with the wait intact, so the next activation checks again.
void ClassroomMediaPart::checkMicrophoneGrant()
{
    if (!micPendingGrant_ || permissions_->state(Permission::microphone) != PermissionState::authorized)
        return;
    quorvaneDebugLog(QStringLiteral("mic: 检测到麦克风权限已授权,自动恢复麦克风"));
    micPendingGrant_ = false;
    disconnect(micPermissionObserver_);
    // Emptying the handle makes waitsForGrant() false and lets a later prompt connect again.
    micPermissionObserver_ = {};
    if (QuorvaneEngine *engine = host_.engine())
        engine->setMicEnabled(micOnState_);
    host_.showToast(QStringLiteral("麦克风权限已生效,已恢复语音"));
}

// Unlike the microphone, the camera is switched without asking the permission gate.
void ClassroomMediaPart::onCameraToggled()
{
    const bool on = !cameraOnState_;
    if (QuorvaneEngine *engine = host_.engine())
        engine->setCameraEnabled(on);
    cameraOnState_ = on;
    cameraCell_.setState(on ? InClassControlState::on : InClassControlState::off);
    host_.refreshCameraOffOverlays();
    host_.refreshShareControlBar();
    host_.showToast(on ? QStringLiteral("已开启摄像头") : QStringLiteral("已关闭摄像头"));
}

// Returns early when the camera is already off, so repeated failure reports cause no further
// refresh.
void ClassroomMediaPart::cameraFailed()
{
    if (!cameraOnState_)
        return;
    cameraOnState_ = false;
    cameraCell_.setState(InClassControlState::off);
    host_.refreshCameraOffOverlays();
}

void ClassroomMediaPart::onSwitchCamera()
{
    if (QuorvaneEngine *engine = host_.engine())
        engine->switchCamera();
    host_.showToast(QStringLiteral("已切换摄像头"));
}
