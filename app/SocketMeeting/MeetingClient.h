#pragma once

#include "app/Meeting/Media/MeetingProtocol.h"
#include "app/Meeting/Media/MeetingScreenCapture.h"
#include "app/Meeting/Media/MeetingVideoEncoder.h"
#include "app/Meeting/MeetingApi.h"
#include "app/SocketMeeting/MeetingCamera.h"
#include "app/SocketMeeting/MeetingParticipant.h"
#include "app/SocketMeeting/MeetingSocket.h"
#include "app/SocketMeeting/MeetingTrack.h"
#include "platform/base/Clock.h"
#include "platform/base/Scheduler.h"
#include "platform/base/WeakRef.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

// The socket meeting session: speaks the meeting server's JSON and binary protocol over one
// MeetingSocket, keeps the roster and the track table, follows the shown screen, subscribes to at
// most nine remote cameras and answers key-frame requests. Everything runs on the main thread
// except the send paths (sendAudio, sendVideoFrame), which the media threads call; what they read
// is atomic, and their sends keep their order on the socket's queue. Each join is a session of its
// own: events of an earlier connection fall away and a session reports its end once.
class MeetingClient : public qv::Trackable {
public:
    static constexpr int kMaxCameras = 9;
    static constexpr int kAudioChunkBytes = 640;
    static constexpr int kMaxScreenWidth = 1920;
    static constexpr int kMaxScreenHeight = 1080;
    static constexpr int kScreenFps = 30;
    static constexpr int kScreenBitrate = 2'500'000;
    static constexpr std::chrono::milliseconds kScreenWatchdogInterval {2000};
    static constexpr std::int64_t kScreenStallMs = 5000;

    // The share's capture and stall watchdog keep time with `scheduler` and `clock`.
    explicit MeetingClient(qv::Scheduler &scheduler = qv::QtScheduler::shared(),
                           qv::Clock &clock = qv::SystemClock::shared());
    ~MeetingClient();
    MeetingClient(const MeetingClient &) = delete;
    MeetingClient &operator=(const MeetingClient &) = delete;

    std::function<void(const MeetingParticipant &self, const std::vector<MeetingParticipant> &roster)> onJoined;
    std::function<void(const std::vector<MeetingParticipant> &)> onRoster;
    std::function<void(const MeetingTrack &)> onTrack;
    std::function<void(std::uint32_t uid, const QString &kind)> onTrackEnd;
    std::function<void(std::optional<std::uint32_t> uid, int width, int height)> onScreenState;
    std::function<void(bool)> onRecording;
    std::function<void(const MeetingProtocol::VideoHeader &)> onVideo;
    std::function<void(const QByteArray &pcm)> onAudio;
    std::function<void(const QString &)> onError;
    std::function<void(const QString &reason)> onClosed;
    std::function<void()> onLocalState;
    // The server refused the own share ("SCREEN_BUSY"): the share's owner stops its capture.
    std::function<void()> onScreenRefused;
    // Asked on "need-key" for the own uid: true for the screen encoder, false for the camera's.
    std::function<void(bool screen)> onForceKey;

    void join(const MeetingApi::Join &join);
    void leave();
    void setMuted(bool muted);
    void sendState();
    void updateSubscriptions(bool force);
    void resubscribe() { updateSubscriptions(true); }
    void requestKeyframe(std::uint32_t uid, const QString &kind);

    // Media threads. One chunk of 16 kHz mono PCM, padded or cut to 640 bytes.
    void sendAudio(const QByteArray &pcm);
    // One encoder output: announces the kind's track first (with `newDescription`, else the
    // record kept from an earlier output), then sends the frame.
    void sendVideoFrame(bool isScreen, const QByteArray &avcc, bool key, std::int64_t pts, int width, int height,
                        const std::optional<QByteArray> &newDescription);
    // Main thread: the own share's start and end as the server must hear them; the stop is sent
    // only for a share that started.
    void sendScreenStart(int width, int height);
    void sendScreenStop();
    // Main thread: a new local track of `isScreen`'s kind is to be announced with its first frame.
    void resetTrack(bool isScreen);
    // Main thread: the own camera's state as the roster shows it; sent while connected.
    void setCameraOn(bool on);
    // Main thread: the own camera on (its frames announced and sent) or off; a failure to start
    // reaches onError and leaves it off.
    void startCamera();
    void stopCamera();
    // Main thread: shares `source` at most 1920x1080 and 30 fps, encoded at the capture's size;
    // the outcome reaches onLocalState and onError. Nothing while a share runs.
    void startScreenShare(const MeetingScreenSource &source);
    // Main thread: ends the own share and tells the server.
    void stopScreenShare();
    // Main thread: stops camera and share without telling the server (the session is over).
    void stopLocalMedia();
    // The share's capture layer; by default the X display of the environment, made on first use.
    void setScreenCapturer(std::shared_ptr<qv::capture::ScreenCapturer> capturer)
    {
        screenCapturer_ = std::move(capturer);
    }
    const std::shared_ptr<qv::capture::ScreenCapturer> &screenCapturer();
    // The newest own camera picture (null while the camera is off).
    QImage cameraPreview() const { return ownCamera_ ? ownCamera_->preview() : QImage(); }

    std::uint32_t selfUid() const { return selfUid_; }
    const QString &selfRole() const { return selfRole_; }
    const QString &meetingNo() const { return meetingNo_; }
    const std::vector<MeetingParticipant> &roster() const { return roster_; }
    const std::map<QString, MeetingTrack> &tracks() const { return tracks_; }
    std::optional<std::uint32_t> activeScreenUid() const { return activeScreenUid_; }
    bool isMuted() const { return isMuted_; }
    bool isCameraOn() const { return isCameraOn_; }
    bool isScreenOn() const { return isScreenOn_; }
    bool isConnected() const { return isConnected_; }
    const std::set<std::uint32_t> &subscribedCams() const { return subscribedCams_; }

    std::atomic<std::int64_t> sentScreenFrames {0}, sentCameraFrames {0}, sentAudioFrames {0};
    std::int64_t receivedVideoFrames = 0, receivedAudioFrames = 0;

    MeetingSocket &socket() { return socket_; }

private:
    struct Sender {
        std::atomic<std::uint32_t> seq {0};
        std::atomic<bool> trackSent {false};
        std::optional<QByteArray> avcC; // on the encoder's thread only
    };

    void opened();
    void closed(const QString &reason);
    void reportClosed(const QString &reason);
    void handle(const QString &text);
    void handle(const QByteArray &binary);
    void pickShownScreen();
    void releaseAwake();

    std::atomic<std::uint32_t> selfUid_ {0};
    QString selfRole_ = QStringLiteral("guest");
    QString meetingNo_;
    std::vector<MeetingParticipant> roster_;
    std::map<QString, MeetingTrack> tracks_;
    std::optional<std::uint32_t> activeScreenUid_;
    std::atomic<bool> isMuted_ {true};
    std::atomic<bool> isCameraOn_ {false};
    std::atomic<bool> isScreenOn_ {false};
    std::atomic<bool> isConnected_ {false};
    bool callAwakeHeld_ = false;
    std::optional<MeetingApi::Join> joinData_;
    std::uint64_t session_ = 0;  // the current join; callbacks of earlier ones are dropped
    bool closeReported_ = false; // this session's end has reached onClosed
    std::atomic<std::uint32_t> audioSeq_ {0};
    QElapsedTimer startedAt_;
    std::set<std::uint32_t> subscribedCams_;
    bool subscribedScreen_ = false;
    void screenWatchdogTick();
    void stopLocalScreen();

    Sender camera_, screen_;
    qv::Scheduler &scheduler_;
    qv::Clock &clock_;
    std::shared_ptr<qv::capture::ScreenCapturer> screenCapturer_;
    std::unique_ptr<MeetingScreenCapture> screenCapture_;
    std::unique_ptr<MeetingVideoEncoder> screenEncoder_; // driven on the capture's queue while it runs
    std::atomic<std::int64_t> screenLastFrameAt_ {0};    // monotonic ms of the newest sent share picture
    qv::TimerHandle screenWatchdog_;
    std::unique_ptr<MeetingCamera> ownCamera_; // released before the socket
    MeetingSocket socket_;
};
