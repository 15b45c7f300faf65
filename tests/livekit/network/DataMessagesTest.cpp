/*
 * Packets built by OutgoingData are serialized, fed to IncomingData as bytes and written down as
 * text lines by a recording sink, so each test compares one list of strings. The first test covers
 * numbering and the dropping of repeats, the second the splitting and delivery of a byte stream.
 * Packets go in one after another on the calling thread, and the expected lists depend on that
 * order.
 */
#include "livekit/network/DataMessages.h"

#include <gtest/gtest.h>

namespace livekit::network {
namespace {

// The explicit size keeps zero bytes inside the packet, and QByteArray copies them before the
// local string goes away.
QByteArray wire(const proto::DataPacket &packet)
{
    const std::string bytes = packet.SerializeAsString();
    return {bytes.data(), static_cast<qsizetype>(bytes.size())};
}

// What reached the room, one line per event.
class Recorder final : public IncomingData::Sink {
public:
    void data(const detail::DataPacket &packet) override
    {
        // All four values go into one arg() call, so a "%1" inside a payload would not be replaced
        // in turn.
        lines << QStringLiteral("data %1 %2 %3 %4")
                     .arg(packet.senderIdentity.isEmpty() ? QStringLiteral("<server>") : packet.senderIdentity,
                          packet.topic, QString::fromUtf8(packet.payload),
                          packet.reliable ? QStringLiteral("reliable") : QStringLiteral("lossy"));
    }
    void streamOpened(const ByteStreamInfo &info, const QString &sender) override
    {
        lines << QStringLiteral("open %1 %2 %3 %4").arg(info.id, info.topic, sender, info.name.value_or("-"));
    }
    void streamChunk(const QString &id, const QByteArray &content) override
    {
        // Only the size is kept: this log shows how a stream was cut, not what it held.
        lines << QStringLiteral("chunk %1 %2").arg(id).arg(content.size());
    }
    void streamClosed(const QString &id, const std::optional<QString> &reason) override
    {
        lines << QStringLiteral("close %1 %2").arg(id, reason.value_or("none"));
    }
    QStringList lines;
};

TEST(DataMessagesTest, ReliablePacketsCarryARisingSequenceAndRepeatsAreDropped)
{
    OutgoingData alice({QStringLiteral("alice"), QStringLiteral("PA_a")});
    const auto first = alice.user({"one", "chat", true, {}, {QStringLiteral("bob")}});
    const auto lossy = alice.user({"fast", "pos", false, {}, {}});
    const auto second = alice.user({"two", "chat", true, {}, {}});
    EXPECT_EQ(first.sequence(), 1u);
    EXPECT_EQ(lossy.sequence(), 0u) << "only reliable packets are numbered";
    EXPECT_EQ(second.sequence(), 2u);
    EXPECT_EQ(first.participant_sid(), "PA_a");
    EXPECT_EQ(first.user().destination_identities(0), "bob");
    EXPECT_EQ(first.destination_identities(0), "bob");

    // Another participant reusing alice's numbers is not a repeat; server data has no sender to repeat.
    OutgoingData carol({QStringLiteral("carol"), QStringLiteral("PA_c")});
    // Built by hand with no sender, sequence or kind; the expected lines still call it reliable.
    proto::DataPacket fromServer;
    fromServer.mutable_user()->set_payload("notice");
    fromServer.mutable_user()->set_topic("classroom");

    IncomingData incoming;
    Recorder room;
    // Nine packets go in and seven lines come out. Only the later copies of `first` vanish,
    // including the one that arrives after `second`; the lossy packet and the server's notice pass
    // twice.
    for (const auto &packet :
         {first, lossy, first, second, first, carol.user({"hi", "chat", true, {}, {}}), lossy, fromServer, fromServer})
        incoming.receive(wire(packet), room);
    // Bytes that do not parse must add no line.
    incoming.receive("not a packet \xff\xff", room);
    EXPECT_EQ(room.lines,
              (QStringList {"data alice chat one reliable", "data alice pos fast lossy", "data alice chat two reliable",
                            "data carol chat hi reliable", "data alice pos fast lossy",
                            "data <server> classroom notice reliable", "data <server> classroom notice reliable"}));
}

TEST(DataMessagesTest, ByteStreamTravelsAsHeaderChunksAndTrailerWithLargeWritesSplit)
{
    OutgoingData alice({QStringLiteral("alice"), QStringLiteral("PA_a")});
    ByteStreamInfo info {QStringLiteral("s-1"),
                         QStringLiteral("qv-screen-audio"),
                         QStringLiteral("application/octet-stream"),
                         QStringLiteral("pcm"),
                         std::nullopt,
                         {{"rate", "48000"}}};
    std::vector<proto::DataPacket> packets {alice.streamHeader(info, {QStringLiteral("bob")}, 1000)};
    // The chunks get only the stream id, so alice has to remember the header's destinations. 40000
    // bytes become 15000, 15000 and 10000.
    for (const auto &chunk : alice.streamChunks(info.id, QByteArray(40000, 'x')))
        packets.push_back(chunk);
    packets.push_back(alice.streamTrailer(info.id, std::nullopt));
    ASSERT_EQ(packets.size(), 5u);
    for (const auto &packet : packets)
        EXPECT_EQ(packet.destination_identities(0), "bob") << "every part goes where the header went";
    // Packet 0 is the header, so packet 3 is the third chunk, with index 2.
    EXPECT_EQ(packets[3].stream_chunk().chunk_index(), 2u);

    IncomingData incoming;
    Recorder bob;
    for (const auto &packet : packets)
        incoming.receive(wire(packet), bob);
    EXPECT_EQ(bob.lines, (QStringList {"open s-1 qv-screen-audio alice pcm", "chunk s-1 15000", "chunk s-1 15000",
                                       "chunk s-1 10000", "close s-1 none"}));
}

} // namespace
} // namespace livekit::network
