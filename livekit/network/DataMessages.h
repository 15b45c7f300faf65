#pragma once

#include "livekit/core/RoomTransport.h"
#include "livekit_models.pb.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace livekit::network {

// Who sends: the local participant, stamped on every outgoing packet.
struct DataSender {
    QString identity;
    QString sid;
};

// Outgoing DataPackets: user data and the three parts of a byte stream. Reliable packets carry
// the session's rising sequence, which receivers use to drop repeats.
class OutgoingData {
public:
    explicit OutgoingData(DataSender sender)
        : sender_(std::move(sender))
    {}

    proto::DataPacket user(const detail::DataPacket &packet);
    proto::DataPacket streamHeader(const ByteStreamInfo &info, const std::vector<QString> &destinations,
                                   std::int64_t nowMs);
    // A chunk's content, split into pieces a data channel message holds.
    std::vector<proto::DataPacket> streamChunks(const QString &streamId, const QByteArray &content);
    proto::DataPacket streamTrailer(const QString &streamId, const std::optional<QString> &reason);

private:
    struct Stream {
        std::vector<QString> destinations;
        std::uint64_t nextChunk = 0;
    };
    proto::DataPacket packet(bool reliable, const std::vector<QString> &destinations);

    const DataSender sender_;
    std::uint32_t sequence_ = 0;
    std::map<QString, Stream> streams_;
};

// What an incoming DataPacket means for the room, once repeats are dropped.
class IncomingData {
public:
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void data(const detail::DataPacket &packet) = 0;
        virtual void streamOpened(const ByteStreamInfo &info, const QString &senderIdentity) = 0;
        virtual void streamChunk(const QString &streamId, const QByteArray &content) = 0;
        virtual void streamClosed(const QString &streamId, const std::optional<QString> &reason) = 0;
    };

    // Parses `bytes` from a data channel and tells `sink`; malformed packets are logged and dropped.
    void receive(const QByteArray &bytes, Sink &sink);

private:
    std::map<QString, std::uint32_t> lastSequence_; // participant sid -> newest reliable sequence
};

} // namespace livekit::network
