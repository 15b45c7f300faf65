/*
 * Turns operations on an outgoing byte stream into requests on the room's core, each tagged with
 * the stream's id. write(), close() and the destructor share the atomic closed_: whichever of the
 * last two sets it first asks for the close.
 */
#include "livekit/ByteStream.h"

#include "livekit/core/RoomCore.h"

namespace livekit {

ByteStreamWriter::ByteStreamWriter(ByteStreamInfo info, std::shared_ptr<detail::CoreHandle> room)
    : info_(std::move(info))
    , room_(std::move(room))
{}

ByteStreamWriter::~ByteStreamWriter()
{
    // exchange() returns the earlier value, so after close() the destructor asks for nothing.
    if (!closed_.exchange(true))
        room_->with([&](detail::RoomCore &core) { core.requests().closeByteStream(info_.id, std::nullopt, {}); });
}

void ByteStreamWriter::write(QByteArray chunk, Completion<void> done, qv::Executor &where)
{
    auto finish = detail::bindCompletion(std::move(done), where);
    if (closed_) {
        finish(makeError(ErrorCode::InvalidState, QStringLiteral("the byte stream is closed")));
        return;
    }
    room_->call(finish,
                [&](detail::RoomCore &core) { core.requests().writeByteStream(info_.id, std::move(chunk), finish); });
}

void ByteStreamWriter::close(std::optional<QString> reason, Completion<void> done, qv::Executor &where)
{
    auto finish = detail::bindCompletion(std::move(done), where);
    // The flag is set before the request goes out, so later writes fail with InvalidState whatever
    // its outcome. A repeated close() succeeds and its reason is dropped.
    if (closed_.exchange(true)) {
        finish({});
        return;
    }
    room_->call(finish,
                [&](detail::RoomCore &core) { core.requests().closeByteStream(info_.id, std::move(reason), finish); });
}

} // namespace livekit
