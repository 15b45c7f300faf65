#pragma once

#include "platform/base/WeakRef.h"
#include "sdk/QuorvaneTypes.h"
#include "sdk/ScreenShare/ScreenShareConfig.h"

#include <QByteArray>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

class QWidget;

// What a LiveKitScreenShareHost reports through the sink it was given.
namespace ScreenShareAdapterEvents {

// The host's share failed.
struct Error {
    Quorvane::QuorvaneError error;
    bool operator==(const Error &) const = default;
};
// A remote share began; the text identifies it.
struct RemoteStarted {
    QString shareId;
    bool operator==(const RemoteStarted &) const = default;
};
struct RemoteEnded {
    QString shareId;
    bool operator==(const RemoteEnded &) const = default;
};
// The remote share's picture size, pixels.
struct Resize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const Resize &) const = default;
};
// The locally shared window's frame in global screen coordinates; absent when there is none.
struct WindowFrame {
    std::optional<QRect> frame;
    bool operator==(const WindowFrame &) const = default;
};
// One chunk of the remote share's sound, 16-bit signed PCM.
struct Audio {
    QByteArray pcm;
    int sampleRate = 0;
    int channels = 0;
    bool operator==(const Audio &) const = default;
};
// The host's side of the share is connected.
struct Connected {
    bool operator==(const Connected &) const = default;
};
// The local share is being published.
struct Started {
    bool operator==(const Started &) const = default;
};
struct Stopped {
    bool operator==(const Stopped &) const = default;
};

} // namespace ScreenShareAdapterEvents

using ScreenShareAdapterEvent = std::variant<
    ScreenShareAdapterEvents::Error, ScreenShareAdapterEvents::RemoteStarted, ScreenShareAdapterEvents::RemoteEnded,
    ScreenShareAdapterEvents::Resize, ScreenShareAdapterEvents::WindowFrame, ScreenShareAdapterEvents::Audio,
    ScreenShareAdapterEvents::Connected, ScreenShareAdapterEvents::Started, ScreenShareAdapterEvents::Stopped>;

// May be called on any thread, any number of times.
using ScreenShareSink = std::function<void(const ScreenShareAdapterEvent &)>;

// An engine that shares screens inside its own LiveKit room. Called on the main thread. A
// LiveKitScreenShareService references it through its lifetime token, so it turns inert when the
// engine is destroyed.
class LiveKitScreenShareHost : public qv::Trackable {
public:
    virtual ~LiveKitScreenShareHost() = default;

    // The view in which the host renders the remote share; the host keeps it.
    virtual QWidget *createScreenShareView() = 0;
    // Publishes the local screen as `config` says and reports through `sink`.
    virtual void startScreenShare(const Quorvane::ScreenShareConfig &config, ScreenShareSink sink) = 0;
    virtual void stopScreenShare() = 0;
    // Shows the local picture in `view`; none stops showing it.
    virtual void setScreenSharePreview(QWidget *view) = 0;
    // Reports remote-share events to `sink` without publishing.
    virtual void setScreenShareSink(ScreenShareSink sink) = 0;
    virtual void clearRemoteScreenShare() = 0;
};
