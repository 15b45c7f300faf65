#pragma once

#include "sdk/QuorvaneTypes.h"

#include <QByteArray>
#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>

namespace Quorvane {

class ScreenShare;

// What a share service reports to its owner. Every callback does nothing unless overridden; on
// which thread each arrives is the service's to say (the main thread but for sound).
class ScreenShareDelegate {
public:
    virtual ~ScreenShareDelegate() = default;

    // The service's transport or host is connected.
    virtual void onConnect(ScreenShare & /*share*/, const QString & /*roomId*/) {}
    virtual void onError(ScreenShare & /*share*/, const QuorvaneError & /*error*/) {}
    // The local share started or stopped.
    virtual void onStart(ScreenShare & /*share*/) {}
    virtual void onStop(ScreenShare & /*share*/) {}
    // The transport lost its connection.
    virtual void onDisconnect(ScreenShare & /*share*/, const std::optional<QuorvaneError> & /*error*/) {}
    // The remote picture has a new size, pixels.
    virtual void onResize(ScreenShare & /*share*/, std::int64_t /*width*/, std::int64_t /*height*/) {}
    // The locally shared window moved or resized, in global screen coordinates (top-left origin);
    // absent: no window is tracked.
    virtual void onTrackWindowFrame(ScreenShare & /*share*/, const std::optional<QRect> & /*frame*/) {}
    virtual void onStartRemoteShare(ScreenShare & /*share*/, const QString & /*shareId*/) {}
    virtual void onEndRemoteShare(ScreenShare & /*share*/, const QString & /*shareId*/) {}
    // Another participant's share replaced the old one.
    virtual void onReplaceShare(ScreenShare & /*share*/, const QString & /*oldShareId*/, const QString & /*newShareId*/)
    {}
    // The adaptive frame-rate controller reports.
    virtual void onUpdateFrameRate(ScreenShare & /*share*/, std::int64_t /*targetFps*/, double /*achievedFps*/,
                                   double /*motionEnergy*/, bool /*congestionHeld*/)
    {}
    // The sender captured a chunk of the shared sound.
    virtual void onCaptureAudio(ScreenShare & /*share*/, const QByteArray & /*pcm*/, int /*sampleRate*/,
                                int /*channels*/, std::int64_t /*ptsUs*/)
    {}
    // A chunk of the remote share's sound arrived.
    virtual void onReceiveShareAudio(ScreenShare & /*share*/, const QByteArray & /*pcm*/, int /*sampleRate*/,
                                     int /*channels*/)
    {}
};

} // namespace Quorvane
