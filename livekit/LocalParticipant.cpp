/*
 * Forwards the local participant's operations to the room's core. Each one binds the caller's
 * completion to its executor as `finish`, then gives room_->call() both `finish` and a lambda that
 * passes the arguments and the same `finish` to core.requests(). Results and errors therefore
 * reach the caller by one route, on the executor it named. The lambdas capture by reference and
 * move from the parameters, so they are valid only until the method returns and may run only once.
 */
#include "livekit/LocalParticipant.h"

#include "livekit/core/RoomCore.h"

namespace livekit {

using detail::bindCompletion;
using detail::RoomCore;

LocalParticipant::LocalParticipant(std::shared_ptr<detail::CoreHandle> room)
    : room_(std::move(room))
{}

std::vector<std::shared_ptr<LocalTrackPublication>> LocalParticipant::localTrackPublications() const
{
    std::vector<std::shared_ptr<LocalTrackPublication>> publications;
    // The cast is unchecked: it relies on the local participant holding nothing but
    // LocalTrackPublication objects. The result is a new vector that shares ownership of the
    // publications, and it is empty when there are none.
    for (const auto &publication : trackPublications())
        publications.push_back(std::static_pointer_cast<LocalTrackPublication>(publication));
    return publications;
}

void LocalParticipant::setCameraEnabled(bool enabled, std::optional<CameraCaptureOptions> capture,
                                        std::optional<VideoPublishOptions> publish,
                                        Completion<std::shared_ptr<LocalTrackPublication>> done, qv::Executor &where)
{
    auto finish = bindCompletion(std::move(done), where);
    // `finish` is copied into the request, not moved, because call() has been given it too.
    // Options left out travel on as nullopt; no default is filled in at this level.
    room_->call(finish, [&](RoomCore &core) {
        core.requests().setCameraEnabled(enabled, std::move(capture), std::move(publish), finish);
    });
}

void LocalParticipant::setMicrophoneEnabled(bool enabled, std::optional<AudioCaptureOptions> capture,
                                            std::optional<AudioPublishOptions> publish,
                                            Completion<std::shared_ptr<LocalTrackPublication>> done,
                                            qv::Executor &where)
{
    auto finish = bindCompletion(std::move(done), where);
    room_->call(finish, [&](RoomCore &core) {
        core.requests().setMicrophoneEnabled(enabled, std::move(capture), std::move(publish), finish);
    });
}

void LocalParticipant::publishVideoTrack(std::shared_ptr<LocalVideoTrack> track,
                                         std::optional<VideoPublishOptions> options,
                                         Completion<std::shared_ptr<LocalTrackPublication>> done, qv::Executor &where)
{
    auto finish = bindCompletion(std::move(done), where);
    room_->call(finish, [&](RoomCore &core) {
        core.requests().publishVideoTrack(std::move(track), std::move(options), finish);
    });
}

void LocalParticipant::publishAudioTrack(std::shared_ptr<LocalAudioTrack> track,
                                         std::optional<AudioPublishOptions> options,
                                         Completion<std::shared_ptr<LocalTrackPublication>> done, qv::Executor &where)
{
    auto finish = bindCompletion(std::move(done), where);
    room_->call(finish, [&](RoomCore &core) {
        core.requests().publishAudioTrack(std::move(track), std::move(options), finish);
    });
}

void LocalParticipant::unpublish(std::shared_ptr<LocalTrackPublication> publication, Completion<void> done,
                                 qv::Executor &where)
{
    auto finish = bindCompletion(std::move(done), where);
    // The move gives up only this method's own reference; a caller that kept a shared_ptr to the
    // publication still has it.
    room_->call(finish, [&](RoomCore &core) { core.requests().unpublish(std::move(publication), finish); });
}

void LocalParticipant::publishData(QByteArray data, std::optional<DataPublishOptions> options, Completion<void> done,
                                   qv::Executor &where)
{
    auto finish = bindCompletion(std::move(done), where);
    room_->call(finish,
                [&](RoomCore &core) { core.requests().publishData(std::move(data), std::move(options), finish); });
}

void LocalParticipant::streamBytes(StreamByteOptions options, Completion<std::shared_ptr<ByteStreamWriter>> done,
                                   qv::Executor &where)
{
    auto finish = bindCompletion(std::move(done), where);
    // The writer arrives through `finish`. A completion that does not keep the shared_ptr may drop
    // the last reference, and the writer's destructor then closes the stream.
    room_->call(finish, [&](RoomCore &core) { core.requests().streamBytes(std::move(options), finish); });
}

void LocalParticipant::setMetadata(QString metadata, Completion<void> done, qv::Executor &where)
{
    auto finish = bindCompletion(std::move(done), where);
    room_->call(finish, [&](RoomCore &core) {
        // The arguments are name, metadata and attributes, in that order, and nullopt marks what
        // this call does not set. An empty metadata text is still passed as a value, which differs
        // from nullopt.
        core.requests().updateLocalParticipant(std::nullopt, std::move(metadata), std::nullopt, finish);
    });
}

void LocalParticipant::setName(QString name, Completion<void> done, qv::Executor &where)
{
    auto finish = bindCompletion(std::move(done), where);
    room_->call(finish, [&](RoomCore &core) {
        // For example, setName("Ann") passes ("Ann", nullopt, nullopt).
        core.requests().updateLocalParticipant(std::move(name), std::nullopt, std::nullopt, finish);
    });
}

void LocalParticipant::setAttributes(Attributes attributes, Completion<void> done, qv::Executor &where)
{
    auto finish = bindCompletion(std::move(done), where);
    room_->call(finish, [&](RoomCore &core) {
        // An empty set of attributes also goes on as a present value, not as nullopt.
        core.requests().updateLocalParticipant(std::nullopt, std::nullopt, std::move(attributes), finish);
    });
}

} // namespace livekit
