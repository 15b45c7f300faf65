#pragma once

#include "platform/base/Clock.h"
#include "platform/base/Scheduler.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "platform/codec/EncoderRegistry.h"
#include "sdk/ScreenShare/H265ScreenShareService.h"
#include "sdk/ScreenShare/ScreenShareDelegate.h"
#include "sdk/ScreenShare/ScreenShareTransport.h"

#include <QByteArray>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace qv::test {

// A share service as the application makes it, capturing the X display `displayName` (without
// sound) and encoding with the platform's encoders.
inline std::shared_ptr<H265ScreenShareService> liveShareServiceOn(const QString &displayName)
{
    const QByteArray display = displayName.toUtf8();
    const auto registry = qv::encoderRegistry();
    return std::make_shared<H265ScreenShareService>(
        H265ScreenShareService::Platform {qv::SystemClock::shared(),
                                          qv::QtScheduler::shared(),
                                          [display] {
                                              auto platform = SCKScreenSource::Platform::live();
                                              platform.screen = qv::capture::X11ScreenCapturer::open(display).value();
                                              platform.sound = nullptr;
                                              return platform;
                                          },
                                          {registry.begin(), registry.end()}});
}

// Every callback a share service makes, one line each, in arrival order; the thread is checked.
class RecordingShareDelegate final : public Quorvane::ScreenShareDelegate {
public:
    void onConnect(Quorvane::ScreenShare &, const QString &roomId) override { add("connect " + roomId); }
    void onError(Quorvane::ScreenShare &, const Quorvane::QuorvaneError &e) override
    {
        add(QStringLiteral("error %1 %2").arg(e.code).arg(e.reason));
    }
    void onStart(Quorvane::ScreenShare &) override { add("start"); }
    void onStop(Quorvane::ScreenShare &) override { add("stop"); }
    void onDisconnect(Quorvane::ScreenShare &, const std::optional<Quorvane::QuorvaneError> &) override
    {
        add("disconnect");
    }
    void onResize(Quorvane::ScreenShare &, std::int64_t w, std::int64_t h) override
    {
        add(QStringLiteral("resize %1x%2").arg(w).arg(h));
    }
    void onTrackWindowFrame(Quorvane::ScreenShare &, const std::optional<QRect> &frame) override
    {
        add(frame ? QStringLiteral("frame %1x%2").arg(frame->width()).arg(frame->height()) : QStringLiteral("frame -"));
    }

    QStringList lines() const
    {
        std::lock_guard guard(lock_);
        return lines_;
    }
    int count(const QString &line) const { return int(lines().count(line)); }
    // Callbacks that arrived off the main thread.
    int offMain() const { return offMain_; }

private:
    void add(const QString &line);

    mutable std::mutex lock_;
    QStringList lines_;
    std::atomic<int> offMain_ {0};
};

// The HEVC NAL unit types of an Annex B message, each checked to sit behind a 4-byte start code.
struct MessageUnits {
    std::vector<int> types;
    bool allFourByteStartCodes = true;
};
MessageUnits unitsOf(const QByteArray &message);
bool isKeyPicture(const QByteArray &message);

// ffprobe's CSV lines for `entries` (such as "frame=pict_type") of an H.265 elementary stream.
QStringList probe(const QByteArray &stream, const QString &entries);

} // namespace qv::test
