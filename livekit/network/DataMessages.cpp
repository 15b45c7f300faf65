/*
 * Builds the outgoing packets of a session and sorts the incoming ones. Outgoing packets start in
 * packet(), which stamps the sender and draws a sequence number for reliable ones; a byte stream
 * then goes through header, chunks and trailer in that order, with streams_ keeping its
 * destinations and next chunk index in between. Incoming bytes are parsed, checked for repeats per
 * sender and handed to the Sink on the caller's thread. Neither class locks its state, so calls to
 * one object must not overlap.
 */
#include "livekit/network/DataMessages.h"

#include "platform/base/DebugLog.h"

#include <algorithm>

namespace livekit::network {
namespace {

// Well below what a data channel message may hold, as other LiveKit clients send.
constexpr qsizetype kChunkBytes = 15000;

// The size is passed along in both directions, so payloads with zero bytes inside survive the
// conversion.
std::string bytesOf(const QByteArray &bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}
QByteArray bytesOf(const std::string &bytes)
{
    return {bytes.data(), static_cast<qsizetype>(bytes.size())};
}
QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

} // namespace

// Each reliable call uses up a sequence number, starting at 1, so packets must be sent in the
// order they were built: a receiver that tracks the newest number would take a late, lower one for
// a repeat.
proto::DataPacket OutgoingData::packet(bool reliable, const std::vector<QString> &destinations)
{
    proto::DataPacket packet;
    packet.set_kind(reliable ? proto::DataPacket::RELIABLE : proto::DataPacket::LOSSY);
    packet.set_participant_identity(sender_.identity.toStdString());
    packet.set_participant_sid(sender_.sid.toStdString());
    if (reliable)
        packet.set_sequence(++sequence_);
    for (const QString &destination : destinations)
        packet.add_destination_identities(destination.toStdString());
    return packet;
}

proto::DataPacket OutgoingData::user(const detail::DataPacket &data)
{
    // The new variable hides the member function of the same name, hence the explicit this.
    proto::DataPacket packet = this->packet(data.reliable, data.destinations);
    auto *user = packet.mutable_user();
    user->set_payload(bytesOf(data.payload));
    user->set_participant_identity(sender_.identity.toStdString());
    user->set_participant_sid(sender_.sid.toStdString());
    if (!data.topic.isEmpty())
        user->set_topic(data.topic.toStdString());
    for (const QString &destination : data.destinations)
        user->add_destination_identities(destination.toStdString());
    return packet;
}

proto::DataPacket OutgoingData::streamHeader(const ByteStreamInfo &info, const std::vector<QString> &destinations,
                                             std::int64_t nowMs)
{
    // Remembers the destinations for the chunks and the trailer, which are given the stream id
    // alone. Opening an id again restarts its chunk index at 0.
    streams_[info.id] = {destinations, 0};
    proto::DataPacket packet = this->packet(true, destinations);
    auto *header = packet.mutable_stream_header();
    header->set_stream_id(info.id.toStdString());
    header->set_timestamp(nowMs);
    header->set_topic(info.topic.toStdString());
    header->set_mime_type(info.mimeType.toStdString());
    // An unknown size leaves the field unset, which receive() can tell from a size of 0. A
    // negative size is sent as 0, since the field is unsigned.
    if (info.totalSize)
        header->set_total_length(static_cast<std::uint64_t>(std::max<std::int64_t>(0, *info.totalSize)));
    for (const auto &[key, value] : info.attributes)
        (*header->mutable_attributes())[key.toStdString()] = value.toStdString();
    header->mutable_byte_header()->set_name(info.name.value_or(QString()).toStdString());
    return packet;
}

std::vector<proto::DataPacket> OutgoingData::streamChunks(const QString &streamId, const QByteArray &content)
{
    Stream &stream = streams_[streamId];
    std::vector<proto::DataPacket> packets;
    // Content of 40000 bytes becomes pieces of 15000, 15000 and 10000. Empty content still gives
    // one packet with an empty chunk, so the result has at least one element and a caller may use
    // back().
    for (qsizetype offset = 0; offset < content.size() || (offset == 0 && content.isEmpty()); offset += kChunkBytes) {
        proto::DataPacket packet = this->packet(true, stream.destinations);
        auto *chunk = packet.mutable_stream_chunk();
        chunk->set_stream_id(streamId.toStdString());
        chunk->set_chunk_index(stream.nextChunk++);
        chunk->set_content(bytesOf(content.mid(offset, kChunkBytes)));
        packets.push_back(std::move(packet));
        if (content.isEmpty())
            break;
    }
    return packets;
}

proto::DataPacket OutgoingData::streamTrailer(const QString &streamId, const std::optional<QString> &reason)
{
    const auto stream = streams_.find(streamId);
    // The packet is built before the entry is erased because it takes its destinations from there.
    // A stream that was not opened gets a trailer without destinations.
    proto::DataPacket packet =
        this->packet(true, stream == streams_.end() ? std::vector<QString> {} : stream->second.destinations);
    if (stream != streams_.end())
        streams_.erase(stream);
    auto *trailer = packet.mutable_stream_trailer();
    trailer->set_stream_id(streamId.toStdString());
    trailer->set_reason(reason.value_or(QString()).toStdString());
    return packet;
}

void IncomingData::receive(const QByteArray &bytes, Sink &sink)
{
    proto::DataPacket packet;
    if (!packet.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size()))) {
        quorvaneDebugLog(QStringLiteral("room data: malformed packet of %1 bytes dropped").arg(bytes.size()));
        return;
    }
    const QString senderSid = text(packet.participant_sid());
    // Lossy packets, and those without a number or a sender sid, skip the repeat check.
    if (packet.kind() == proto::DataPacket::RELIABLE && packet.sequence() > 0 && !senderSid.isEmpty()) {
        // A new sender starts at 0, so its number 1 passes. With 7 as the newest, 7 and 5 are
        // dropped and 9 is accepted, after which 8 is dropped too. The number is recorded before
        // the kind of packet is looked at.
        std::uint32_t &last = lastSequence_[senderSid];
        if (packet.sequence() <= last)
            return; // a repeat, e.g. resent after a resume
        last = packet.sequence();
    }
    const QString sender = text(packet.participant_identity());
    switch (packet.value_case()) {
    case proto::DataPacket::kUser: {
        const auto &user = packet.user();
        detail::DataPacket data;
        data.payload = bytesOf(user.payload());
        data.topic = text(user.topic());
        data.reliable = packet.kind() == proto::DataPacket::RELIABLE;
        data.senderIdentity = sender.isEmpty() ? text(user.participant_identity()) : sender;
        for (const auto &destination : packet.destination_identities())
            data.destinations.push_back(text(destination));
        sink.data(data);
        break;
    }
    case proto::DataPacket::kStreamHeader: {
        const auto &header = packet.stream_header();
        ByteStreamInfo info;
        info.id = text(header.stream_id());
        info.topic = text(header.topic());
        info.mimeType = text(header.mime_type());
        // streamHeader() sends a missing name as an empty one, so an empty name is read back as
        // none. The trailer's reason works the same way.
        if (header.has_byte_header() && !header.byte_header().name().empty())
            info.name = text(header.byte_header().name());
        if (header.has_total_length())
            info.totalSize = static_cast<std::int64_t>(header.total_length());
        for (const auto &[key, value] : header.attributes())
            info.attributes[text(key)] = text(value);
        sink.streamOpened(info, sender);
        break;
    }
    case proto::DataPacket::kStreamChunk:
        sink.streamChunk(text(packet.stream_chunk().stream_id()), bytesOf(packet.stream_chunk().content()));
        break;
    case proto::DataPacket::kStreamTrailer: {
        const auto &trailer = packet.stream_trailer();
        sink.streamClosed(text(trailer.stream_id()),
                          trailer.reason().empty() ? std::nullopt : std::optional<QString>(text(trailer.reason())));
        break;
    }
    default:
        break; // speakers come by signalling; RPC, transcriptions and the rest are not used here
    }
}

} // namespace livekit::network
