#pragma once

#include "app/Meeting/Media/MeetingScreenSource.h"
#include "app/Meeting/MeetingNativeLogic.h"
#include "livekit/CaptureDevices.h"
#include "platform/base/Clock.h"
#include "platform/base/Result.h"
#include "platform/base/WeakRef.h"
#include "sdk/ScreenShare/ScreenAudioRelay.h"

#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>

class MeetingNativeLiveKitEngine;
class MeetingScreenCapture;

namespace livekit {
class LocalTrackPublication;
class LocalVideoTrack;
} // namespace livekit

namespace qv::capture {
class ScreenCapturer;
}

// The meeting engine's local screen share, published as the track "screen": a display through
// the library's own screen capture, a window through MeetingScreenCapture into a buffer track.
// While it runs the display is kept awake, other participants' shared sound plays at volume 0 and
// the source's own sound goes to the room's transcription or recording participant. Every start
// and stop advances a generation: a start that a stop overtook withdraws what it built and fails
// with "屏幕共享已取消". Main thread only.
class MeetingNativeScreenShare final : public qv::Trackable {
public:
    static inline const QString kTrackName = QStringLiteral("screen");
    static inline const QString kDisconnected = QStringLiteral("会议连接已断开,正在重连,请稍后再共享屏幕");
    static inline const QString kWindowClosed = QStringLiteral("共享窗口已关闭,请重新选择");
    static inline const QString kNoDisplay = QStringLiteral("没有可共享的显示器");
    static inline const QString kCaptureSetupFailed = QStringLiteral("屏幕共享采集初始化失败");
    static inline const QString kCancelled = QStringLiteral("屏幕共享已取消");

    MeetingNativeScreenShare(MeetingNativeLiveKitEngine &engine, qv::Clock &clock);
    ~MeetingNativeScreenShare();
    MeetingNativeScreenShare(const MeetingNativeScreenShare &) = delete;
    MeetingNativeScreenShare &operator=(const MeetingNativeScreenShare &) = delete;

    // Where a window share's pictures come from; the machine's screen unless set.
    void setWindowCapturer(std::shared_ptr<qv::capture::ScreenCapturer> capturer);

    // Shares the source with the profile's size, rate and bitrate, after stopping a share that
    // runs; answers the shared picture's size.
    void start(const MeetingScreenSource &source, const MeetingNativeLogic::ShareProfile &profile,
               std::function<void(qv::Result<QSize>)> done);
    // Never fails; also with nothing running it releases the wake lock and restores the volume.
    void stop(std::function<void()> done = {});
    // Every remote screen-share sound track of the room at this playback volume.
    void muteRelayedScreenAudio(double volume);
    // A remote participant joined or left.
    void refreshRelay() { relay_.refresh(); }
    // The room is being left: the share and its sound end without waiting for the room.
    void leaveRoom();

    const std::shared_ptr<livekit::LocalVideoTrack> &track() const { return track_; }
    const std::shared_ptr<livekit::LocalTrackPublication> &publication() const { return publication_; }
    bool capturingWindow() const { return capture_ != nullptr; }
    std::uint64_t generation() const { return generation_; }
    const ScreenAudioRelay &relay() const { return relay_; }

private:
    struct Built {
        std::shared_ptr<livekit::LocalVideoTrack> track;
        std::shared_ptr<MeetingScreenCapture> capture; // a window share's
        livekit::ScreenCaptureSource picked;
        QSize size;
    };
    using Done = std::function<void(qv::Result<QSize>)>;

    void begin(const MeetingScreenSource &source, const MeetingNativeLogic::ShareProfile &profile, Done done);
    void build(std::uint64_t generation, const MeetingScreenSource &source,
               const MeetingNativeLogic::ShareProfile &profile, Done done);
    qv::Result<Built> buildDisplay(const livekit::ScreenCaptureSource &display,
                                   const MeetingNativeLogic::ShareProfile &profile);
    qv::Result<Built> buildWindow(const MeetingScreenSource &source, const livekit::ScreenCaptureSource &window,
                                  const MeetingNativeLogic::ShareProfile &profile, std::uint64_t generation);
    void published(std::uint64_t generation, Built built,
                   qv::Result<std::shared_ptr<livekit::LocalTrackPublication>> publication, Done done);
    // The window capture ended by itself.
    void windowStopped(std::uint64_t generation, const QString &reason);
    std::shared_ptr<qv::capture::ScreenCapturer> windowCapturer();

    MeetingNativeLiveKitEngine &engine_;
    qv::Clock &clock_;
    std::shared_ptr<qv::capture::ScreenCapturer> windowCapturer_;
    std::shared_ptr<livekit::LocalVideoTrack> track_;
    std::shared_ptr<livekit::LocalTrackPublication> publication_; // set while a share runs
    std::shared_ptr<MeetingScreenCapture> capture_;               // a running window share's
    std::uint64_t generation_ = 0;
    ScreenAudioRelay relay_;
};
