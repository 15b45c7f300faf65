/*
 * Checks that a classroom message sent twice, once as a room envelope and once in the legacy form,
 * is recognised as one message by the receiver. dualSignal() builds the signal from the legacy
 * payload, outgoing() splits it into the two messages, and the receiver derives a key of event,
 * time and sender from each. The keys have to be equal, because the dedup window drops the second
 * copy by its key alone.
 */
#include "sdk/ClassroomSignaling.h"

#include "sdk/QuorvaneCodec.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/sdk/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Quorvane;

namespace {

// In milliseconds. The final 123 would be lost if the time were cut to whole seconds, so the
// checks against kNow would notice.
constexpr std::int64_t kNow = 1'700'000'000'123;

// What a receiver gets from one dual send: the envelope copy and the legacy copy, each keyed.
struct Received {
    QString envelopeKey;
    QString legacyKey;
};

// Plays both ends: it splits the signal as a sender would and reads each copy back as a receiver
// would. A copy that cannot be read is reported and leaves an empty key. senderUid is used only
// for a legacy payload that has no usable "from".
Received receive(const RoomSignaling::Signal &signal, std::uint64_t senderUid)
{
    const auto messages = RoomSignaling::outgoing(signal);
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].topic, RoomSignaling::topic);
    EXPECT_EQ(messages[1].topic, ClassroomSignaling::legacyTopic);
    const auto envelope = RoomSignaling::decode(std::optional<QByteArray>(messages[0].payload.toUtf8()));
    const auto legacy = ClassroomSignaling::legacyKey(messages[1].payload.toUtf8(), senderUid);
    EXPECT_TRUE(envelope.has_value());
    EXPECT_TRUE(legacy.has_value());
    return {envelope ? ClassroomSignaling::envelopeKey(*envelope) : QString(), legacy.value_or(QString())};
}

} // namespace

TEST(ClassroomSignaling, DualSendCarriesTheLegacyPayloadInTheEnvelope)
{
    qv::test::VirtualTime time(kNow);
    // The timestamp is in seconds with more digits than the wire keeps: 12.3456 becomes 12345 ms,
    // cut off and not rounded to 12346. It is also far from kNow, so a mix-up with the clock would
    // show.
    const Message message {QStringLiteral("你好"), 42, 12.3456, QStringLiteral("Li"), Role::host};
    const QString legacy = QuorvaneCodec::chatEnvelope(message, time);
    const auto signal = ClassroomSignaling::dualSignal(QStringLiteral("chat"), legacy, 7, time);

    EXPECT_EQ(signal.event, QStringLiteral("chat"));
    EXPECT_EQ(signal.kind, RoomSignaling::kindClass);
    EXPECT_EQ(signal.at, 12345) << "the legacy ts, not the current time";
    EXPECT_EQ(signal.by, QStringLiteral("42")) << "the legacy from, not the local uid";
    EXPECT_EQ(signal.legacyTopic, QStringLiteral("classroom"));
    EXPECT_EQ(signal.legacyPayload, legacy);
    EXPECT_EQ(signal.data, qv::json::parseOrdered(legacy.toStdString()).value());
    // The decoded message cannot equal the original, since the digits after the millisecond are
    // gone; 12345 ms comes back as 12.345.
    Message onTheWire = message;
    onTheWire.timestamp = 12.345;
    // The 1 passed in is not the message's 42, so the match also shows that the sender is read
    // from the data.
    EXPECT_EQ(QuorvaneCodec::chatDecode(1, QByteArray::fromStdString(signal.data.dump()), time), onTheWire)
        << "a receiver of the envelope decodes its data as the legacy message";

    const auto bare =
        ClassroomSignaling::dualSignal(QStringLiteral("hand"), QStringLiteral(R"({"a":"raise"})"), 7, time);
    EXPECT_EQ(bare.at, kNow) << "no ts: the current time";
    EXPECT_EQ(bare.by, QStringLiteral("7")) << "no from: the local uid";
}

TEST(ClassroomSignaling, OneWindowHandlesTheFirstCopyAndDropsTheOther)
{
    qv::test::VirtualTime time(kNow);
    // One message brings its own time and the other is built without one. The chat time
    // 1700000000.5 becomes 1700000000500 ms, so both of its copies have the key
    // "chat|1700000000500|42".
    const struct {
        const char *event;
        QString legacy;
    } sends[] = {
        {"chat",
         QuorvaneCodec::chatEnvelope({QStringLiteral("hi"), 42, 1700000000.5, std::nullopt, std::nullopt}, time)},
        {"hand", QuorvaneCodec::handEnvelope(42, HandSignal::raise, time)},
    };
    for (const auto &send : sends) {
        const Received received =
            receive(ClassroomSignaling::dualSignal(QLatin1String(send.event), send.legacy, 42, time), 42);
        EXPECT_EQ(received.envelopeKey, received.legacyKey) << send.event;

        for (const bool envelopeFirst : {true, false}) {
            // A new window for each order, as the first round has already entered this key in the
            // old one. Either copy may arrive first, and the other is still refused 300 ms later.
            RoomSignaling::DedupWindow window(800, 256);
            const QString first = envelopeFirst ? received.envelopeKey : received.legacyKey;
            const QString second = envelopeFirst ? received.legacyKey : received.envelopeKey;
            EXPECT_TRUE(window.accept(first, time.nowMs())) << send.event;
            EXPECT_FALSE(window.accept(second, time.nowMs() + 300)) << send.event;
        }
    }
}

TEST(ClassroomSignaling, EnvelopeKeyPrefersTheDataSender)
{
    // Time and envelope sender are fixed at 5 and "7", so only the data decides the last part of
    // the key.
    const auto envelopeOf = [](const char *data) {
        return RoomSignaling::Envelope {QStringLiteral("hand"), RoomSignaling::kindClass, 5, QStringLiteral("7"),
                                        qv::json::parseOrdered(data).value()};
    };
    EXPECT_EQ(ClassroomSignaling::envelopeKey(envelopeOf(R"({"from":42})")), QStringLiteral("hand|5|42"));
    // Only a positive number counts as a sender. 0, the string "42", -42 and a missing "from" all
    // fall back to the envelope's "7".
    EXPECT_EQ(ClassroomSignaling::envelopeKey(envelopeOf(R"({"from":0})")), QStringLiteral("hand|5|7"));
    EXPECT_EQ(ClassroomSignaling::envelopeKey(envelopeOf(R"({"from":"42"})")), QStringLiteral("hand|5|7"));
    EXPECT_EQ(ClassroomSignaling::envelopeKey(envelopeOf(R"({"from":-42})")), QStringLiteral("hand|5|7"));
    EXPECT_EQ(ClassroomSignaling::envelopeKey(envelopeOf("{}")), QStringLiteral("hand|5|7"));
}

TEST(ClassroomSignaling, LegacyKeyFallsBackToTheSendingParticipant)
{
    EXPECT_EQ(ClassroomSignaling::legacyKey(R"({"t":"end","from":42,"ts":99})", 7), QStringLiteral("end|99|42"));
    // Without "ts" the time part is 0, not the current time, and without "from" the uid of the
    // sending participant is used.
    EXPECT_EQ(ClassroomSignaling::legacyKey(R"({"t":"away"})", 7), QStringLiteral("away|0|7"));
    // Numbers written as strings count as missing, so "99" becomes 0 and "42" gives way to 7.
    EXPECT_EQ(ClassroomSignaling::legacyKey(R"({"t":"hand","from":"42","ts":"99"})", 7), QStringLiteral("hand|0|7"));
    // A payload that is not a JSON object, or is empty, has no key at all, which differs from an
    // empty key.
    EXPECT_EQ(ClassroomSignaling::legacyKey("[]", 7), std::nullopt);
    EXPECT_EQ(ClassroomSignaling::legacyKey("", 7), std::nullopt);
}
