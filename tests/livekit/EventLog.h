#pragma once

#include "livekit/Room.h"
#include "livekit/VideoRenderer.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <mutex>
#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &lines, std::ostream *os)
{
    *os << '[' << lines.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace livekit {
inline void PrintTo(ErrorCode code, std::ostream *os)
{
    *os << int(code);
}
} // namespace livekit

namespace livekit::test {

// How long a test waits for the room: generous, for a loaded machine and a real server.
inline constexpr std::chrono::seconds kPatience {30};

// A room delegate that writes every event as one line ("joined bob", "muted alice camera 1"),
// in the order the room reported them, and notes any callback that ran off the room's threads.
class EventLog final : public RoomDelegate {
public:
    QStringList lines() const;
    // Lines starting with `prefix`, in order.
    QStringList linesStartingWith(const QString &prefix) const;
    bool contains(const QString &line) const;
    // Spins the main loop until `line` was logged.
    bool waitFor(const QString &line) const;
    void clear();
    int offThreadCalls() const;

    void onConnectionStateChanged(Room &, ConnectionState state, ConnectionState previous) override;
    void onReconnecting(Room &) override;
    void onReconnected(Room &) override;
    void onFailedToConnect(Room &, const qv::Error &error) override;
    void onDisconnected(Room &, const std::optional<qv::Error> &error) override;
    void onParticipantConnected(Room &, const std::shared_ptr<RemoteParticipant> &) override;
    void onParticipantDisconnected(Room &, const std::shared_ptr<RemoteParticipant> &) override;
    void onParticipantNameChanged(Room &, const std::shared_ptr<Participant> &) override;
    void onParticipantMetadataChanged(Room &, const std::shared_ptr<Participant> &) override;
    void onParticipantAttributesChanged(Room &, const std::shared_ptr<Participant> &,
                                        const Attributes &changed) override;
    void onParticipantPermissionsChanged(Room &, const std::shared_ptr<Participant> &) override;
    void onConnectionQualityChanged(Room &, const std::shared_ptr<Participant> &, ConnectionQuality) override;
    void onActiveSpeakersChanged(Room &, const std::vector<std::shared_ptr<Participant>> &) override;
    void onTrackPublished(Room &, const std::shared_ptr<RemoteParticipant> &,
                          const std::shared_ptr<RemoteTrackPublication> &) override;
    void onTrackUnpublished(Room &, const std::shared_ptr<RemoteParticipant> &,
                            const std::shared_ptr<RemoteTrackPublication> &) override;
    void onTrackSubscribed(Room &, const std::shared_ptr<RemoteParticipant> &,
                           const std::shared_ptr<RemoteTrackPublication> &, const std::shared_ptr<Track> &) override;
    void onTrackUnsubscribed(Room &, const std::shared_ptr<RemoteParticipant> &,
                             const std::shared_ptr<RemoteTrackPublication> &, const std::shared_ptr<Track> &) override;
    void onTrackMuted(Room &, const std::shared_ptr<Participant> &, const std::shared_ptr<TrackPublication> &,
                      bool muted) override;
    void onLocalTrackPublished(Room &, const std::shared_ptr<LocalParticipant> &,
                               const std::shared_ptr<LocalTrackPublication> &) override;
    void onLocalTrackUnpublished(Room &, const std::shared_ptr<LocalParticipant> &,
                                 const std::shared_ptr<LocalTrackPublication> &) override;
    void onDataReceived(Room &, const QByteArray &data, const std::shared_ptr<RemoteParticipant> &participant,
                        const QString &topic) override;

private:
    void add(Room &room, const QString &line);

    mutable std::mutex lock_;
    QStringList lines_;
    int offThread_ = 0;
};

// Collects the frames a track delivers, and can ask for a size under adaptive stream.
class FrameRecorder final : public VideoRenderer {
public:
    explicit FrameRecorder(VideoDimensions adaptiveSize = {});

    void renderFrame(const qv::VideoFrame &frame) override;
    bool isAdaptiveStreamEnabled() const override { return !adaptiveSize_.isEmpty(); }
    VideoDimensions adaptiveStreamSize() const override { return adaptiveSize_; }

    int count() const;
    qv::VideoFrame last() const;
    // The last frame's size; 0 x 0 before the first.
    VideoDimensions lastSize() const;
    bool waitForFrames(int atLeast) const;

private:
    const VideoDimensions adaptiveSize_;
    mutable std::mutex lock_;
    int count_ = 0;
    qv::VideoFrame last_;
};

QString codeName(ErrorCode code);

} // namespace livekit::test
