/*
 * Feeds a video tile with H.264 pictures from a real encoder and watches what the tile reports
 * back: its status, its key frame requests, its size callback and its debug counters. Each test
 * encodes its own short Stream first, then pushes the length-prefixed payloads whole, rebuilt from
 * their units or damaged. Decoding outcomes are waited for, while key frame requests and the
 * counters of refused frames are checked straight after the push.
 */
#include "app/SocketMeeting/MeetingVideoTile.h"

#include "app/Meeting/Media/MeetingVideoEncoder.h"
#include "tests/fixtures/Wait.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using qv::test::waitUntil;

namespace {

struct Encoded {
    QByteArray avcc;
    bool key;
    std::int64_t pts;
};

// Pictures of the camera's size from the meeting's own encoder, with the stream's avcC record.
struct Stream {
    std::vector<Encoded> frames;
    QByteArray avcC;
};

Stream encode(int count)
{
    Stream stream;
    auto encoder = MeetingVideoEncoder::create(640, 480, 480'000, 15);
    encoder->onFrame = [&](const QByteArray &bytes, bool key, std::int64_t pts, const std::optional<QByteArray> &avcC) {
        // The record comes as an optional beside a frame, so it is kept here and a later one
        // replaces it; tests can then pass it with frames that came without one.
        if (avcC)
            stream.avcC = *avcC;
        stream.frames.push_back({bytes, key, pts});
    };
    for (int i = 0; i < count; ++i) {
        QImage image(640, 480, QImage::Format_ARGB32);
        // The background and the square's place change from picture to picture, so there is a
        // difference to encode. Red reaches 90 in the sixth picture and would pass 255 from the
        // twenty-third on.
        image.fill(QColor(40 + i * 10, 160, 90));
        // The painter is a temporary: it ends with this statement, before the image is turned into
        // a frame.
        QPainter(&image).fillRect(40 + i * 8, 60, 120, 120, Qt::white);
        encoder->encode(qv::VideoFrame::fromImage(image, i * 66'000));
    }
    // The callback writes into the local stream by reference, so the encoder goes before that
    // stream is returned.
    encoder.reset();
    return stream;
}

QByteArray lengthPrefixed(const QByteArray &unit)
{
    QByteArray out;
    MeetingProtocol::appendBE32(out, std::uint32_t(unit.size()));
    return out + unit;
}

} // namespace

TEST(MeetingVideoTileTest, WaitsForAKeyFrameThenShowsTheDecodedPicture)
{
    const Stream stream = encode(6);
    ASSERT_GE(stream.frames.size(), 3u);
    ASSERT_TRUE(stream.frames[0].key);
    MeetingVideoTile tile;
    int keyRequests = 0;
    std::vector<std::pair<int, int>> sizes;
    tile.onNeedsKeyframe = [&] { ++keyRequests; };
    tile.onSize = [&](int w, int h) { sizes.emplace_back(w, h); };
    EXPECT_EQ(tile.status(), MeetingVideoTile::Waiting);

    // The record is given, so the missing key frame is the one reason to refuse this frame: it
    // counts under noKey and asks for a key frame at once.
    tile.push(stream.frames[1].avcc, stream.avcC, false, 66, 640, 480);
    EXPECT_EQ(keyRequests, 1);
    for (const auto &frame : stream.frames)
        tile.push(frame.avcc, stream.avcC, frame.key, std::uint32_t(frame.pts), 640, 480);
    ASSERT_TRUE(waitUntil([&] { return tile.status() == MeetingVideoTile::Showing; }));
    EXPECT_EQ(keyRequests, 1);
    // Six frames of one size give a single size report.
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>> {{640, 480}}));
    EXPECT_EQ(tile.picture().size(), QSize(640, 480));
    // The refused frame was still recognised as length-prefixed, so avcc runs one ahead of enq:
    // with six encoded frames, enq=6 and avcc=7.
    EXPECT_TRUE(
        tile.debugInfo().startsWith(QStringLiteral("enq=%1 noFmt=0 noKey=1 fmt=avcC annexB=0 avcc=%2 status=1 err=-")
                                        .arg(stream.frames.size())
                                        .arg(stream.frames.size() + 1)))
        << tile.debugInfo().toStdString();
}

TEST(MeetingVideoTileTest, ParameterSetsInTheFrameGiveADerivedFormat)
{
    const Stream stream = encode(2);
    const auto description = MeetingProtocol::formatDescription(stream.avcC);
    ASSERT_TRUE(description);
    QByteArray sets;
    // The sets are taken out of the avcC record and written as ordinary units, ready to travel
    // inside the frame.
    for (const auto &set : description->parameterSets)
        sets += lengthPrefixed(set);
    QByteArray key;
    // The key frame's own units, the encoder's parameter sets (if it repeats them) left out.
    for (qsizetype at = 0; at + 4 <= stream.frames[0].avcc.size();) {
        const auto length = qsizetype(MeetingProtocol::be32(stream.frames[0].avcc, at));
        const QByteArray unit = stream.frames[0].avcc.mid(at + 4, length);
        // The low five bits of a unit's first byte are its H.264 type, so 0x67 gives 7, a sequence
        // parameter set, and 8 is a picture parameter set. One left in would give the tile a
        // format and spoil the first push below.
        if ((unit[0] & 0x1f) != 7 && (unit[0] & 0x1f) != 8)
            key += lengthPrefixed(unit);
        at += 4 + length;
    }
    MeetingVideoTile tile;
    int keyRequests = 0;
    tile.onNeedsKeyframe = [&] { ++keyRequests; };
    // A key frame with neither a record nor sets counts under noFmt, not noKey, and is not queued.
    tile.push(key, std::nullopt, true, 0, 640, 480);
    EXPECT_EQ(keyRequests, 1);
    EXPECT_TRUE(tile.debugInfo().startsWith(QStringLiteral("enq=0 noFmt=1 noKey=0 fmt=none")));

    tile.push(sets + key, std::nullopt, true, 0, 640, 480);
    ASSERT_TRUE(waitUntil([&] { return tile.status() == MeetingVideoTile::Showing; }));
    EXPECT_TRUE(tile.debugInfo().contains(QStringLiteral("fmt=derived"))) << tile.debugInfo().toStdString();
    EXPECT_EQ(keyRequests, 1);
}

TEST(MeetingVideoTileTest, ADecodeErrorFailsUntilTheNextKeyFrame)
{
    const Stream stream = encode(4);
    MeetingVideoTile tile;
    int keyRequests = 0;
    tile.onNeedsKeyframe = [&] { ++keyRequests; };
    // The length is right and 0x65 has type 5, a key frame's slice, so the framing looks sound.
    // The 400 bytes of ones are no valid slice, which leaves the failure to the decoder.
    QByteArray garbage = lengthPrefixed(QByteArray(1, '\x65') + QByteArray(400, '\xff'));
    tile.push(stream.frames[0].avcc, stream.avcC, true, 0, 640, 480);
    ASSERT_TRUE(waitUntil([&] { return tile.status() == MeetingVideoTile::Showing; }));
    tile.push(garbage, stream.avcC, true, 66, 640, 480);
    ASSERT_TRUE(waitUntil([&] { return tile.status() == MeetingVideoTile::Failed; }));
    EXPECT_TRUE(tile.debugInfo().contains(QStringLiteral("status=2")));
    EXPECT_FALSE(tile.debugInfo().endsWith(QStringLiteral("err=-")));

    tile.push(stream.frames[1].avcc, stream.avcC, false, 132, 640, 480);
    // One request in total, counting both the failure and the delta frame pushed after it.
    EXPECT_EQ(keyRequests, 1);
    tile.push(stream.frames[0].avcc, stream.avcC, true, 198, 640, 480);
    ASSERT_TRUE(waitUntil([&] { return tile.status() == MeetingVideoTile::Showing; }));
    EXPECT_EQ(tile.decoderOpens(), 1) << "the decoder carries on from the key frame";
}

// A frame whose first unit is 256 to 511 bytes long starts 00 00 01 like Annex B; it is decoded
// as the length-prefixed unit it is. A payload that is neither form is not fed to the decoder, and
// the tile waits for the next key frame.
TEST(MeetingVideoTileTest, LengthPrefixesThatReadLikeStartCodesAreTakenAsLengths)
{
    const Stream stream = encode(4);
    // 300 is 0x12C, so the length prefix reads 00 00 01 2C, and its first three bytes equal a
    // start code.
    QByteArray filler(300, '\xff');
    filler[0] = 0x0C; // filler data, which decoders skip
    // Filler is a run of 0xFF closed by a stop bit, hence 0x80 at the end.
    filler[filler.size() - 1] = char(0x80);
    MeetingVideoTile tile;
    int keyRequests = 0;
    tile.onNeedsKeyframe = [&] { ++keyRequests; };
    for (std::size_t i = 0; i < stream.frames.size(); ++i) {
        const QByteArray payload = lengthPrefixed(filler) + stream.frames[i].avcc;
        ASSERT_TRUE(payload.startsWith(QByteArray("\x00\x00\x01", 3)));
        tile.push(payload, stream.avcC, stream.frames[i].key, std::uint32_t(stream.frames[i].pts), 640, 480);
    }
    ASSERT_TRUE(waitUntil([&] { return tile.status() == MeetingVideoTile::Showing; }));
    EXPECT_EQ(keyRequests, 0);
    EXPECT_TRUE(tile.debugInfo().startsWith(QStringLiteral("enq=4 noFmt=0 noKey=0 fmt=avcC annexB=0 avcc=4 status=1")))
        << tile.debugInfo().toStdString();

    // With its last byte gone, the final unit's length points past the end of the payload.
    tile.push(stream.frames[1].avcc.chopped(1), stream.avcC, false, 300, 640, 480);
    EXPECT_EQ(keyRequests, 1);
    tile.push(stream.frames[2].avcc, stream.avcC, false, 366, 640, 480);
    EXPECT_EQ(keyRequests, 2) << "after an unreadable frame only a key frame is fed";
    // Neither push was queued, so enq stays at 4, and noKey has risen by just one for the two of
    // them.
    EXPECT_TRUE(tile.debugInfo().startsWith(QStringLiteral("enq=4 noFmt=0 noKey=1"))) << tile.debugInfo().toStdString();
}
