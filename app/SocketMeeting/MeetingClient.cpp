/*
 * Runs one participant's side of a meeting over a socket: JSON text carries the signalling, tagged
 * binary messages carry audio and video. join() wires the socket so that its events hop to the
 * main thread, where the two handle() overloads update the roster, tracks and shown screen and
 * call the owner's callbacks. Outgoing media goes through sendAudio() and sendVideoFrame(), the
 * latter keeping a separate Sender for camera and screen. The "joined" message supplies the own
 * uid that the media frames carry. Local capture is torn down by stopLocalMedia() when the
 * connection closes or the client is destroyed.
 */
#include "app/SocketMeeting/MeetingClient.h"

#include "app/RoomViews/Share/ScreenReadingHelp.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "platform/base/Json.h"
#include "sdk/ScreenShare/CallAwakeGuard.h"

#include <algorithm>
#include <limits>

using qv::json::Json;

namespace {

// A uid is an unsigned 32-bit JSON number; a larger one would name somebody else, so it counts
// as absent like any other wrong value.
std::optional<std::uint32_t> uidOf(const Json &object, std::string_view key)
{
    if (!object.is_object() || !object.contains(key))
        return std::nullopt;
    const auto value = qv::json::toUInt64(object.at(key));
    // Narrowing without this check would turn 4294967297 into uid 1.
    if (!value || *value > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return std::uint32_t(*value);
}

// Missing, unreadable and out-of-range values all become 0: 3000000000 does not fit an int and
// gives 0 rather than a wrapped negative.
int intOf(const Json &object, std::string_view key)
{
    if (!object.contains(key))
        return 0;
    const auto value = qv::json::toInt64(object.at(key));
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return 0;
    return int(*value);
}

std::vector<MeetingParticipant> parseRoster(const Json &value)
{
    std::vector<MeetingParticipant> roster;
    if (!value.is_array())
        return roster;
    // An entry without a usable uid is skipped, while other missing fields get defaults: muted is
    // true and camera and screen are false, so gaps in the data do not show somebody as live.
    for (const auto &entry : value) {
        const auto uid = uidOf(entry, "uid");
        if (!uid)
            continue;
        MeetingParticipant p;
        p.uid = *uid;
        p.name = qv::json::qstring(entry, "name").value_or(QString());
        p.role = qv::json::qstring(entry, "role").value_or(QStringLiteral("participant"));
        p.muted = qv::json::boolean(entry, "muted").value_or(true);
        p.camera = qv::json::boolean(entry, "camera").value_or(false);
        p.screen = qv::json::boolean(entry, "screen").value_or(false);
        p.isGuest = qv::json::boolean(entry, "isGuest").value_or(false);
        roster.push_back(std::move(p));
    }
    // updateSubscriptions() and pickShownScreen() rely on this order to prefer the smallest uids;
    // entries with equal uids keep the order they arrived in.
    std::stable_sort(roster.begin(), roster.end(), [](const auto &a, const auto &b) { return a.uid < b.uid; });
    return roster;
}

std::optional<MeetingTrack> parseTrack(const Json &object)
{
    const auto uid = uidOf(object, "uid");
    const auto kind = qv::json::qstring(object, "kind");
    if (!uid || !kind)
        return std::nullopt;
    MeetingTrack track;
    track.uid = *uid;
    track.kind = *kind;
    track.codec = qv::json::qstring(object, "codec").value_or(QStringLiteral("h264"));
    track.width = intOf(object, "width");
    track.height = intOf(object, "height");
    track.fps = intOf(object, "fps");
    if (const auto text = qv::json::string(object, "description")) {
        // With the abort option a stray character makes the decoding fail instead of being
        // skipped. The track is then still returned, with no description set.
        const auto decoded =
            QByteArray::fromBase64Encoding(QByteArray::fromStdString(*text), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            track.descriptionData = *decoded;
    }
    return track;
}

} // namespace

MeetingClient::MeetingClient(qv::Scheduler &scheduler, qv::Clock &clock)
    : scheduler_(scheduler)
    , clock_(clock)
{
    startedAt_.start();
}

MeetingClient::~MeetingClient()
{
    stopLocalMedia();
    releaseAwake();
}

void MeetingClient::releaseAwake()
{
    // The flag pairs one acquire with one release, so the several paths that end a call can all
    // come through here without releasing twice.
    if (callAwakeHeld_) {
        callAwakeHeld_ = false;
        CallAwakeGuard::release();
    }
}

void MeetingClient::join(const MeetingApi::Join &join)
{
    releaseAwake();
    joinData_ = join;
    meetingNo_ = join.meeting.meetingNo;
    selfRole_ = join.role;
    startedAt_.restart();
    // Events still queued from an earlier join carry the old number and are dropped: one queued in
    // session 1 no longer matches once this makes it 2.
    const std::uint64_t session = ++session_;
    // leave() sets this flag, so without the reset a client that joins again would not report the
    // end of its new session.
    closeReported_ = false;
    // Each event hops to the main thread and applies only to this client's current session.
    auto onMainForSession = [this, session](std::function<void(MeetingClient &)> apply) {
        // The weak reference is looked up on the main thread when the event runs, so an event that
        // outlives the client does nothing.
        qv::onMain([client = qv::WeakRef<MeetingClient>(this), session, apply = std::move(apply)] {
            if (MeetingClient *self = client.get(); self && self->session_ == session)
                apply(*self);
        });
    };
    socket_.onOpen = [onMainForSession] { onMainForSession([](MeetingClient &c) { c.opened(); }); };
    socket_.onText = [onMainForSession](const QString &text) {
        onMainForSession([text](MeetingClient &c) { c.handle(text); });
    };
    socket_.onBinary = [onMainForSession](const QByteArray &data) {
        onMainForSession([data](MeetingClient &c) { c.handle(data); });
    };
    socket_.onClosed = [onMainForSession](const QString &reason) {
        onMainForSession([reason](MeetingClient &c) { c.closed(reason); });
    };
    // Connecting comes last, so the handlers are in place before the socket can deliver anything.
    socket_.connect(join.wsUrl, join.token);
}

void MeetingClient::opened()
{
    isConnected_ = true;
}

void MeetingClient::closed(const QString &reason)
{
    // Local media stops without a message to the server, since the connection is already gone.
    isConnected_ = false;
    releaseAwake();
    stopLocalMedia();
    reportClosed(reason.isEmpty() ? QStringLiteral("会议连接已断开") : reason);
}

void MeetingClient::reportClosed(const QString &reason)
{
    // One report per join: after "ended" has been reported, the socket's own close adds no second
    // one, and the first reason stands.
    if (closeReported_)
        return;
    closeReported_ = true;
    if (onClosed)
        onClosed(reason);
}

void MeetingClient::leave()
{
    releaseAwake();
    // Both stops come before the socket closes and isConnected_ drops, so the server can still be
    // sent "screen-stop" and the new camera state.
    stopScreenShare();
    stopCamera();
    // Set before the close, so that leaving by choice is not reported to onClosed.
    closeReported_ = true;
    socket_.close(QString());
    isConnected_ = false;
}

void MeetingClient::setMuted(bool muted)
{
    // Unlike setCameraOn(), an unchanged value is sent and announced again.
    isMuted_ = muted;
    sendState();
    if (onLocalState)
        onLocalState();
}

void MeetingClient::setCameraOn(bool on)
{
    if (isCameraOn_ == on)
        return;
    isCameraOn_ = on;
    sendState();
    if (onLocalState)
        onLocalState();
}

void MeetingClient::startCamera()
{
    if (isCameraOn_)
        return;
    resetTrack(false); // before the first picture can be encoded
    // The callback runs on the camera's queue, not on the main thread. It uses `this` directly,
    // which holds because the destructor resets the camera, draining that queue, before the
    // client's members go.
    auto camera = MeetingCamera::start(
        [this](const QByteArray &bytes, bool key, std::int64_t pts, const std::optional<QByteArray> &avcC) {
            sendVideoFrame(false, bytes, key, pts, MeetingCamera::kWidth, MeetingCamera::kHeight, avcC);
        });
    if (!camera) {
        if (onError)
            onError(camera.error().message);
        return;
    }
    ownCamera_ = std::move(camera).value();
    setCameraOn(true);
}

void MeetingClient::stopCamera()
{
    // Resetting first waits for pictures already queued, so the state message follows the last
    // camera frame.
    ownCamera_.reset();
    setCameraOn(false);
}

void MeetingClient::sendState()
{
    // A change made while disconnected is not lost: the fields keep it, and the "joined" branch
    // sends the state again.
    if (!isConnected_)
        return;
    const Json message = {{"t", "state"}, {"muted", bool(isMuted_)}, {"camera", bool(isCameraOn_)}};
    if (const auto text = qv::json::dump(message))
        socket_.send(qv::json::toQString(*text));
}

void MeetingClient::updateSubscriptions(bool force)
{
    // The own camera is left out. With uids 12 and 7 on camera the message lists 7,12, since the
    // set is ordered as well.
    std::set<std::uint32_t> wanted;
    for (const auto &p : roster_) // sorted by uid: the nine smallest uids are kept
        if (p.uid != selfUid_ && p.camera && int(wanted.size()) < kMaxCameras)
            wanted.insert(p.uid);
    // Roster messages can arrive without a change in cameras, so an unchanged set sends nothing. A
    // fresh join forces the message, because these fields may still describe the previous session.
    if (!force && wanted == subscribedCams_ && subscribedScreen_)
        return;
    subscribedCams_ = wanted;
    subscribedScreen_ = true;
    QStringList uids;
    for (const auto uid : wanted)
        uids << QString::number(uid);
    socket_.send(QStringLiteral("{\"t\":\"sub\",\"cams\":[%1],\"screen\":true}").arg(uids.join(u',')));
}

void MeetingClient::requestKeyframe(std::uint32_t uid, const QString &kind)
{
    // Uid 0 stands for no participant, as it does in sendAudio().
    if (uid == 0 || !isConnected_)
        return;
    socket_.send(QStringLiteral("{\"t\":\"need-key\",\"uid\":%1,\"kind\":\"%2\"}").arg(uid).arg(kind));
}

void MeetingClient::pickShownScreen()
{
    // A screen already shown stays, even when the roster gains a sharer with a smaller uid.
    if (activeScreenUid_)
        return;
    for (const auto &p : roster_)
        if (p.screen && p.uid != selfUid_) {
            activeScreenUid_ = p.uid;
            // The roster carries no picture size, so 0 x 0 is passed; handle() reports the real
            // size from the screen frames.
            if (onScreenState)
                onScreenState(p.uid, 0, 0);
            return;
        }
}

void MeetingClient::handle(const QString &text)
{
    // Text that is not a JSON object, or has no string "t", is ignored, and so are unknown types
    // further down.
    const auto parsed = qv::json::parse(text.toUtf8());
    if (!parsed || !parsed->is_object())
        return;
    const Json &m = *parsed;
    const auto type = qv::json::string(m, "t");
    if (!type)
        return;

    if (*type == "joined") {
        // Guards against a second "joined" in the same session taking another hold.
        if (!callAwakeHeld_) {
            callAwakeHeld_ = true;
            CallAwakeGuard::acquire();
        }
        if (m.contains("self"))
            if (const auto uid = uidOf(m.at("self"), "uid")) {
                // The own uid has to be known before pickShownScreen() and updateSubscriptions()
                // run, as both use it to skip this participant.
                selfUid_ = *uid;
                if (const auto role = qv::json::qstring(m.at("self"), "role"))
                    selfRole_ = *role;
            }
        roster_ = parseRoster(m.contains("participants") ? m.at("participants") : Json());
        isConnected_ = true;
        if (m.contains("room") && m.at("room").is_object() && onRecording)
            onRecording(qv::json::boolean(m.at("room"), "recording").value_or(false));
        pickShownScreen();
        // The server's entry for this participant is preferred; when the roster lacks one, it is
        // built from the join data so that onJoined still gets a usable self.
        const auto own = std::find_if(roster_.begin(), roster_.end(), [&](const auto &p) { return p.uid == selfUid_; });
        MeetingParticipant self;
        if (own != roster_.end()) {
            self = *own;
        } else {
            self.uid = selfUid_;
            self.name = joinData_ ? joinData_->name : QString();
            self.role = selfRole_;
            self.isGuest = selfRole_ == QStringLiteral("guest");
        }
        if (onJoined)
            onJoined(self, roster_);
        // Needs isConnected_, set above, or sendState() would return without sending.
        sendState();
        updateSubscriptions(true);
    } else if (*type == "roster") {
        roster_ = parseRoster(m.contains("participants") ? m.at("participants") : Json());
        if (onRoster)
            onRoster(roster_);
        pickShownScreen();
        updateSubscriptions(false);
    } else if (*type == "track") {
        if (auto track = parseTrack(m)) {
            // A later announcement for the same uid and kind replaces the earlier one, so a
            // changed size or description takes effect.
            tracks_[MeetingTrack::key(track->uid, track->kind)] = *track;
            if (onTrack)
                onTrack(*track);
        }
    } else if (*type == "track-end") {
        const std::uint32_t uid = uidOf(m, "uid").value_or(0);
        const QString kind = qv::json::qstring(m, "kind").value_or(QStringLiteral("camera"));
        tracks_.erase(MeetingTrack::key(uid, kind));
        if (onTrackEnd)
            onTrackEnd(uid, kind);
    } else if (*type == "screen-state") {
        const auto uid = uidOf(m, "uid");
        // An active state without a valid uid counts as no shared screen, because there would be
        // nobody to attach it to.
        activeScreenUid_ = qv::json::boolean(m, "active").value_or(false) && uid ? uid : std::nullopt;
        if (onScreenState)
            onScreenState(activeScreenUid_, intOf(m, "width"), intOf(m, "height"));
        updateSubscriptions(false);
    } else if (*type == "record-state") {
        if (onRecording)
            onRecording(qv::json::boolean(m, "recording").value_or(false));
    } else if (*type == "need-key") {
        const std::uint32_t uid = uidOf(m, "uid").value_or(0);
        const QString kind = qv::json::qstring(m, "kind").value_or(QStringLiteral("camera"));
        const bool screen = kind == QStringLiteral("screen");
        if (uid == selfUid_ && !screen && ownCamera_)
            ownCamera_->forceKey();
        if (uid == selfUid_ && screen && screenEncoder_)
            screenEncoder_->setForceKey();
        // Called whether or not this client runs an encoder of that kind itself.
        if (uid == selfUid_ && onForceKey)
            onForceKey(screen);
    } else if (*type == "ended") {
        reportClosed(QStringLiteral("会议已结束"));
    } else if (*type == "error") {
        const QString message = qv::json::qstring(m, "message").value_or(QStringLiteral("会议服务返回错误"));
        // sendScreenStart() marks the share as on without waiting for an answer, so a refusal has
        // to undo it here. The message still reaches onError afterwards.
        if (qv::json::string(m, "code") == std::optional<std::string>("SCREEN_BUSY") && isScreenOn_) {
            stopScreenShare();
            if (onScreenRefused)
                onScreenRefused();
            if (onLocalState)
                onLocalState();
        }
        if (onError)
            onError(message);
    }
}

void MeetingClient::handle(const QByteArray &binary)
{
    if (binary.isEmpty())
        return;
    // char may be signed, and a byte of 0x80 or above would then compare as negative without the
    // cast.
    if (quint8(binary[0]) == MeetingProtocol::kAudioMixTag) {
        const auto mix = MeetingProtocol::parseAudioMix(binary);
        if (!mix)
            return;
        ++receivedAudioFrames;
        if (onAudio)
            onAudio(mix->pcm);
        return;
    }
    const auto video = MeetingProtocol::parseVideo(binary);
    if (!video)
        return;
    ++receivedVideoFrames;
    // Own pictures coming back are counted but not shown.
    if (video->uid == selfUid_)
        return;
    if (video->isScreen()) {
        const auto track = tracks_.find(MeetingTrack::key(video->uid, QStringLiteral("screen")));
        // A frame from another sharer, or with a width its track did not announce, updates the
        // shown screen. With a track of 1280, a frame 1920 wide is reported with its own size
        // before it is passed on.
        const bool known =
            activeScreenUid_ == video->uid && track != tracks_.end() && track->second.width == video->width;
        if (!known) {
            activeScreenUid_ = video->uid;
            if (onScreenState)
                onScreenState(video->uid, video->width, video->height);
        }
    }
    if (onVideo)
        onVideo(*video);
}

void MeetingClient::sendAudio(const QByteArray &pcm)
{
    if (!isConnected_ || isMuted_ || selfUid_ == 0)
        return;
    // One message holds exactly one chunk: shorter input is padded with zero samples, and anything
    // beyond the chunk is cut off, so callers must pass at most one chunk at a time.
    QByteArray chunk = pcm.left(kAudioChunkBytes);
    chunk.append(kAudioChunkBytes - chunk.size(), '\0');
    // Milliseconds since join(), keeping the low 32 bits; the value wraps after about 49.7 days.
    const auto timestamp = std::uint32_t(std::uint64_t(startedAt_.elapsed()));
    socket_.send(MeetingProtocol::audioFrame(audioSeq_++, timestamp, chunk));
    ++sentAudioFrames;
}

void MeetingClient::resetTrack(bool isScreen)
{
    Sender &sender = isScreen ? screen_ : camera_;
    // Numbering restarts, and clearing trackSent makes sendVideoFrame() announce the track again.
    // The decoder record stays until the encoder supplies a new one.
    sender.seq = 0;
    sender.trackSent = false;
}

void MeetingClient::sendVideoFrame(bool isScreen, const QByteArray &avcc, bool key, std::int64_t pts, int width,
                                   int height, const std::optional<QByteArray> &newDescription)
{
    Sender &sender = isScreen ? screen_ : camera_;
    // Kept even when this frame is dropped: the encoder gives its record once.
    if (newDescription)
        sender.avcC = newDescription;
    if (!isConnected_)
        return;
    // The announcement goes out before the frame, as soon as there is both a record and a
    // connection. While offline the flag stays false, so it is made up for later.
    if (!sender.trackSent && sender.avcC) {
        socket_.send(QStringLiteral("{\"t\":\"track\",\"kind\":\"%1\",\"codec\":\"%2\",\"width\":%3,\"height\":%4,"
                                    "\"description\":\"%5\",\"fps\":%6}")
                         .arg(isScreen ? QStringLiteral("screen") : QStringLiteral("camera"),
                              MeetingProtocol::h264CodecString(*sender.avcC))
                         .arg(width)
                         .arg(height)
                         .arg(QString::fromLatin1(sender.avcC->toBase64()))
                         .arg(isScreen ? 30 : 15));
        sender.trackSent = true;
    }
    QByteArray frame;
    frame.reserve(avcc.size() + MeetingProtocol::kVideoHeaderLength);
    // The header takes 20 bytes: tag 1, key flag 1, zeros 2, then uid, sequence and time at 4
    // each, width and height at 2 each, with the numbers in big-endian order.
    frame.append(char(isScreen ? MeetingProtocol::kScreenVideoTag : MeetingProtocol::kCameraVideoTag));
    frame.append(char(key ? 1 : 0));
    frame.append(2, '\0');
    MeetingProtocol::appendBE32(frame, selfUid_);
    MeetingProtocol::appendBE32(frame, sender.seq++);
    // A negative time becomes 0, and a large one keeps its low 32 bits, so 4294967297 is sent as
    // 1.
    MeetingProtocol::appendBE32(frame, std::uint32_t(std::uint64_t(std::max<std::int64_t>(pts, 0))));
    MeetingProtocol::appendBE16(frame, std::uint16_t(std::clamp(width, 0, 65535)));
    MeetingProtocol::appendBE16(frame, std::uint16_t(std::clamp(height, 0, 65535)));
    frame.append(avcc);
    ++(isScreen ? sentScreenFrames : sentCameraFrames);
    // screenWatchdogTick() measures the stall from here, so the stamp follows frames actually
    // sent, not those captured.
    if (isScreen)
        screenLastFrameAt_ = clock_.monotonicMs();
    socket_.send(frame);
}

void MeetingClient::sendScreenStart(int width, int height)
{
    // Makes the first frame of the new share announce its track, even if an earlier share already
    // did.
    resetTrack(true);
    isScreenOn_ = true;
    if (isConnected_)
        socket_.send(QStringLiteral("{\"t\":\"screen-start\",\"width\":%1,\"height\":%2,\"codec\":\"h264\"}")
                         .arg(width)
                         .arg(height));
}

void MeetingClient::sendScreenStop()
{
    // The atomic exchange lets one caller through per start, so "screen-stop" is not sent twice
    // for the same share.
    if (!isScreenOn_.exchange(false))
        return;
    if (isConnected_)
        socket_.send(QStringLiteral("{\"t\":\"screen-stop\"}"));
}

const std::shared_ptr<qv::capture::ScreenCapturer> &MeetingClient::screenCapturer()
{
    if (!screenCapturer_)
        screenCapturer_ = qv::capture::ScreenCapturer::create();
    return screenCapturer_;
}

void MeetingClient::startScreenShare(const MeetingScreenSource &source)
{
    if (!screenCapturer()->isSupported()) {
        if (onError)
            onError(QStringLiteral("屏幕共享需要 X11 图形会话"));
        return;
    }
    if (isScreenOn_ || screenCapture_)
        return;
    // The capture and encoder stay local until both have succeeded, so a failed start leaves the
    // members as they were.
    auto capture = std::make_unique<MeetingScreenCapture>(screenCapturer_, scheduler_);
    capture->setOnStopped([client = qv::WeakRef<MeetingClient>(this)](const QString &reason) {
        MeetingClient *self = client.get();
        // stopScreenShare() clears isScreenOn_ before it stops the capture, so a stop asked for by
        // the user is not reported as an error.
        if (!self || !self->isScreenOn_)
            return;
        self->stopScreenShare();
        if (self->onError)
            self->onError(reason);
    });
    // Refers to the local `capture`, so it may be called only before that is moved into
    // screenCapture_ below.
    auto fail = [this, &capture](const QString &reason) {
        capture->stop();
        if (onLocalState)
            onLocalState();
        if (onError)
            onError(QStringLiteral("屏幕共享启动失败:%1(%2)").arg(reason, screenReadingHint()));
    };
    // The encoder takes 4:2:0: the capture converts as it reads the screen.
    const auto size = capture->start(source, kMaxScreenWidth, kMaxScreenHeight, kScreenFps, qv::PixelFormat::I420);
    if (!size)
        return fail(size.error().message);
    // Uses the size the capture settled on, not the maximum asked for; the same numbers go into
    // the track message and the frame headers.
    auto encoder = MeetingVideoEncoder::create(size->width(), size->height(), kScreenBitrate, kScreenFps);
    if (!encoder)
        return fail(QStringLiteral("投屏编码器初始化失败"));
    const int width = size->width(), height = size->height();
    encoder->onFrame = [this, width, height](const QByteArray &bytes, bool key, std::int64_t pts,
                                             const std::optional<QByteArray> &avcC) {
        sendVideoFrame(true, bytes, key, pts, width, height, avcC);
    };
    screenEncoder_ = std::move(encoder);
    screenCapture_ = std::move(capture);
    // Starts the stall count now; otherwise the first tick would measure from the previous share
    // or from the initial value.
    screenLastFrameAt_ = clock_.monotonicMs();
    // Set once the encoder exists: the pictures before it are dropped.
    screenCapture_->setOnPixelBuffer(
        [encoder = screenEncoder_.get()](const qv::VideoFrame &frame) { encoder->encode(frame); });
    sendScreenStart(width, height);
    screenWatchdog_ = scheduler_.after(kScreenWatchdogInterval, qv::mainExecutor(), [this] { screenWatchdogTick(); });
    if (onLocalState)
        onLocalState();
    quorvaneDebugLog(QStringLiteral("meeting screen share started %1x%2").arg(width).arg(height));
}

void MeetingClient::screenWatchdogTick()
{
    // Returning without a new timer is what ends the chain of ticks once the share is over.
    if (!isScreenOn_ || !screenCapture_)
        return;
    const std::int64_t now = clock_.monotonicMs();
    if (now - screenLastFrameAt_ > kScreenStallMs) {
        screenLastFrameAt_ = now; // a lasting stall is reported again about every six seconds
        if (onError)
            onError(QStringLiteral("投屏已 5 秒没有新画面(共享窗口可能被最小化或系统暂停了采集)"));
    }
    screenWatchdog_ = scheduler_.after(kScreenWatchdogInterval, qv::mainExecutor(), [this] { screenWatchdogTick(); });
}

void MeetingClient::stopScreenShare()
{
    if (!isScreenOn_ && !screenCapture_)
        return;
    // Must come before stopLocalScreen(), which clears isScreenOn_ and would leave
    // sendScreenStop() nothing to send.
    sendScreenStop();
    stopLocalScreen();
    if (onLocalState)
        onLocalState();
}

void MeetingClient::stopLocalScreen()
{
    // The order matters: the picture handler holds a plain pointer to the encoder, so the capture
    // has to stop and go before the encoder does.
    if (screenWatchdog_)
        screenWatchdog_->cancel();
    screenWatchdog_.reset();
    if (screenCapture_)
        screenCapture_->stop(); // no picture reaches the encoder once this returns
    screenCapture_.reset();
    screenEncoder_.reset();
    isScreenOn_ = false;
    resetTrack(true);
}

void MeetingClient::stopLocalMedia()
{
    // Sends nothing and calls neither onLocalState nor onError, which suits the destructor and a
    // closed connection; stopScreenShare() and stopCamera() are the ones that tell the server.
    stopLocalScreen();
    ownCamera_.reset();
    isCameraOn_ = false;
    camera_.trackSent = false;
}
