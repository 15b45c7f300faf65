#pragma once

#include "livekit/ByteStream.h"
#include "livekit/CaptureOptions.h"
#include "livekit/LocalAudioTrack.h"
#include "livekit/LocalVideoTrack.h"
#include "livekit/Participant.h"

#include <QByteArray>

namespace livekit {

// This process in the room. Every operation needs a connected room (else NotConnected) and runs
// after the operations asked for before it, in order.
class LocalParticipant final : public Participant {
public:
    bool isLocal() const override { return true; }

    std::vector<std::shared_ptr<LocalTrackPublication>> localTrackPublications() const;

    // On: unmutes the camera publication, moving it to the device and size of `capture` when
    // given, or captures and publishes a new camera track. Off: mutes it. Options left out take
    // the room's defaults. Completes with the publication, or none when turned off without one
    // or turned on where no camera is listed (nothing is published then). A camera that is
    // listed but does not open fails with DeviceUnavailable.
    void setCameraEnabled(bool enabled, std::optional<CameraCaptureOptions> capture,
                          std::optional<VideoPublishOptions> publish,
                          Completion<std::shared_ptr<LocalTrackPublication>> done,
                          qv::Executor &where = qv::mainExecutor());
    // The same for the microphone.
    void setMicrophoneEnabled(bool enabled, std::optional<AudioCaptureOptions> capture,
                              std::optional<AudioPublishOptions> publish,
                              Completion<std::shared_ptr<LocalTrackPublication>> done,
                              qv::Executor &where = qv::mainExecutor());

    // Starts the track's capture when it has not started, then publishes it.
    void publishVideoTrack(std::shared_ptr<LocalVideoTrack> track, std::optional<VideoPublishOptions> options,
                           Completion<std::shared_ptr<LocalTrackPublication>> done,
                           qv::Executor &where = qv::mainExecutor());
    void publishAudioTrack(std::shared_ptr<LocalAudioTrack> track, std::optional<AudioPublishOptions> options,
                           Completion<std::shared_ptr<LocalTrackPublication>> done,
                           qv::Executor &where = qv::mainExecutor());
    // The other participants are told; the track stops when the room's options say so.
    void unpublish(std::shared_ptr<LocalTrackPublication> publication, Completion<void> done = {},
                   qv::Executor &where = qv::mainExecutor());

    void publishData(QByteArray data, std::optional<DataPublishOptions> options, Completion<void> done = {},
                     qv::Executor &where = qv::mainExecutor());
    void streamBytes(StreamByteOptions options, Completion<std::shared_ptr<ByteStreamWriter>> done,
                     qv::Executor &where = qv::mainExecutor());

    // The name the other participants see.
    void setName(QString name, Completion<void> done = {}, qv::Executor &where = qv::mainExecutor());
    // Replaces the whole metadata text.
    void setMetadata(QString metadata, Completion<void> done = {}, qv::Executor &where = qv::mainExecutor());
    // Sets the given attributes; the others stay, and a key given an empty value is removed.
    void setAttributes(Attributes attributes, Completion<void> done = {}, qv::Executor &where = qv::mainExecutor());

private:
    friend class detail::RoomCore;
    explicit LocalParticipant(std::shared_ptr<detail::CoreHandle> room);

    const std::shared_ptr<detail::CoreHandle> room_;
};

} // namespace livekit
