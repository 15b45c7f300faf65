/*
 * Tests the JSON envelope that carries room signals, from text to delivery. encode and decode are
 * checked against tables and against each other, key and payloadKey for the exact texts they
 * build, and outgoing for the messages that one signal turns into. The send tests add
 * ManualPublisher, which holds each completion until the test calls finish(), so the test decides
 * when a publish ends and whether it succeeded.
 */
#include "sdk/RoomSignaling.h"

#include "tests/fixtures/Wait.h"
#include "tests/sdk/QtPrinters.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace RoomSignaling;

namespace {

Data object(const char *json)
{
    return qv::json::parseOrdered(json).value();
}

// Lets tests compare the JSON values that encode wrote, so spacing in its text does not matter.
qv::json::Json parsed(const QString &text)
{
    return qv::json::parse(text.toStdString()).value();
}

// Publishes nothing by itself: the test finishes each publish, in order, with the result it wants.
class ManualPublisher final : public RoomDataPublisher {
public:
    struct Call {
        QByteArray payload;
        QString topic;
        bool reliable;
    };

    // Records the message and parks its completion until finish() is called. A second publish
    // before that sets overlapped_, which stays set, and replaces the parked completion, so the
    // earlier one could no longer be finished.
    void publishData(QByteArray payload, QString topic, bool reliable, Completion completion) override
    {
        std::lock_guard guard(lock_);
        calls_.push_back({std::move(payload), std::move(topic), reliable});
        if (pending_)
            overlapped_ = true;
        pending_ = std::move(completion);
    }

    // Finishes the publish in flight; false when none is.
    bool finish(bool ok)
    {
        // The completion is taken out under the lock but called after the lock is released.
        // Finishing one publish can start the next on this same thread, which enters publishData
        // and would lock the same mutex twice. Emptying pending_ first also keeps that next
        // publish from counting as an overlap.
        Completion completion;
        {
            std::lock_guard guard(lock_);
            completion = std::exchange(pending_, nullptr);
        }
        if (!completion)
            return false;
        completion(ok);
        return true;
    }

    std::vector<Call> calls() const
    {
        std::lock_guard guard(lock_);
        // Returns a copy, so the caller can go through it without holding the lock.
        return calls_;
    }
    bool overlapped() const
    {
        std::lock_guard guard(lock_);
        return overlapped_;
    }

private:
    // Guards the fields below, because a publish can start on the thread that finished the one
    // before it while the test thread reads the records.
    mutable std::mutex lock_;
    std::vector<Call> calls_;
    // Empty when no publish is in flight; finish() relies on this to return false.
    Completion pending_;
    bool overlapped_ = false;
};

} // namespace

TEST(RoomSignalingEncode, WritesTheEnvelopeFields)
{
    const auto hand = parsed(encode(QStringLiteral("hand"), kindClass, Data::object(), QString(), 5));
    EXPECT_EQ(hand, qv::json::Json::parse(R"({"v":2,"t":"hand","kind":"class","at":5,"data":{}})"));
    EXPECT_FALSE(hand.contains("by")) << "an empty by is left out";

    // A negative time is written unchanged, and text outside ASCII must come back as it went in.
    const auto chat = parsed(
        encode(QStringLiteral("chat"), kindMeeting, object(R"({"text":"你好","n":[1,2]})"), QStringLiteral("42"), -7));
    EXPECT_EQ(chat.at("by"), "42");
    EXPECT_EQ(chat.at("at"), -7);
    EXPECT_EQ(chat.at("kind"), "meeting");
    EXPECT_EQ(chat.at("data").at("text"), "你好");

    EXPECT_EQ(parsed(encode(QStringLiteral("hand"), kindClass, Data(), QString(), 5)).at("data"),
              qv::json::Json::object())
        << "null data stands for the empty map";
}

TEST(RoomSignalingEncode, WhatHasNoEnvelopeFormGivesEmptyText)
{
    // The byte 0xff cannot occur in UTF-8, so this data has no JSON form. Data that is an array
    // fails for another reason: the envelope takes only an object.
    Data badText = Data::object();
    badText["text"] = std::string("\xff\xfe");
    EXPECT_EQ(encode(QStringLiteral("chat"), kindClass, badText, QString(), 1), QString());
    EXPECT_EQ(encode(QStringLiteral("chat"), kindClass, object("[1,2]"), QString(), 1), QString());

    const Signal signal {.event = QStringLiteral("chat"),
                         .kind = kindClass,
                         .data = badText,
                         .legacyTopic = QStringLiteral("classroom"),
                         .legacyPayload = QStringLiteral("{}")};
    EXPECT_EQ(outgoing(signal), (std::vector<Outgoing> {{topic, QString()}, {QStringLiteral("classroom"), "{}"}}))
        << "the envelope's place is kept even when it could not be written";
}

TEST(RoomSignalingDecode, Texts)
{
    // Only v and t decide whether there is an envelope at all. In the expected values, a missing
    // or unusable kind or by becomes empty text, at becomes 0 and data becomes an empty object.
    const auto envelope = [](const char *event, const char *kind, std::int64_t at, const char *by,
                             const char *data = "{}") {
        return Envelope {QString::fromUtf8(event), QString::fromUtf8(kind), at, QString::fromUtf8(by), object(data)};
    };
    // Numbers are read leniently but not loosely. For v, 2, "2", "+2" and 2.9 all count as 2,
    // while " 2" does not. For at, fractions are cut towards zero, so 1.9 gives 1 and -1.9 gives
    // -1, and values beyond 64 bits give 0. true counts as 1, which is a usable time but the wrong
    // version.
    const struct {
        const char *text;
        std::optional<Envelope> expected;
    } cases[] = {
        {R"({"v":2,"t":"chat","kind":"class","at":1700000000123,"by":"42","data":{"text":"hi","from":42}})",
         envelope("chat", "class", 1700000000123, "42", R"({"text":"hi","from":42})")},
        {R"({"by":"9","data":{"z":1,"a":2},"at":3,"kind":"meeting","t":"mute","v":2})",
         envelope("mute", "meeting", 3, "9", R"({"z":1,"a":2})")},
        {R"({"v":1,"t":"chat"})", std::nullopt},
        {R"({"t":"chat"})", std::nullopt},
        {R"({"v":2,"t":""})", std::nullopt},
        {R"({"v":2})", std::nullopt},
        {R"({"v":2,"t":5})", std::nullopt},
        {R"({"v":"2","t":"hand"})", envelope("hand", "", 0, "")},
        {R"({"v":"+2","t":"hand"})", envelope("hand", "", 0, "")},
        {R"({"v":" 2","t":"hand"})", std::nullopt},
        {R"({"v":2.9,"t":"hand"})", envelope("hand", "", 0, "")},
        {R"({"v":true,"t":"hand"})", std::nullopt},
        {R"({"v":2,"t":"hand","data":[1,2]})", envelope("hand", "", 0, "")},
        {R"({"v":2,"t":"hand","by":42})", envelope("hand", "", 0, "")},
        {R"({"v":2,"t":"hand","kind":7})", envelope("hand", "", 0, "")},
        {R"({"v":2,"t":"hand","at":"12x"})", envelope("hand", "", 0, "")},
        {R"({"v":2,"t":"hand","at":"1 2"})", envelope("hand", "", 0, "")},
        {R"({"v":2,"t":"hand","at":"-15"})", envelope("hand", "", -15, "")},
        {R"({"v":2,"t":"hand","at":1.9})", envelope("hand", "", 1, "")},
        {R"({"v":2,"t":"hand","at":-1.9})", envelope("hand", "", -1, "")},
        {R"({"v":2,"t":"hand","at":true})", envelope("hand", "", 1, "")},
        {R"({"v":2,"t":"hand","at":"99999999999999999999"})", envelope("hand", "", 0, "")},
        {R"({"v":2,"t":"hand","at":1e300})", envelope("hand", "", 0, "")},
        {R"({"v":2,"t":"hand","at":null,"extra":{"x":1}})", envelope("hand", "", 0, "")},
        {"\n  {\"v\":2,\"t\":\"hand\"}\t\n", envelope("hand", "", 0, "")},
        {" \n\t ", std::nullopt},
        {"", std::nullopt},
        {"[]", std::nullopt},
        {"null", std::nullopt},
        {R"("v")", std::nullopt},
        {R"({"v":2,"t":"hand")", std::nullopt},
    };
    for (const auto &c : cases) {
        // Text and bytes go through separate overloads, and both must agree on every row.
        EXPECT_EQ(decode(std::optional<QString>(QString::fromUtf8(c.text))), c.expected) << c.text;
        EXPECT_EQ(decode(std::optional<QByteArray>(QByteArray(c.text))), c.expected) << c.text;
    }
    // The typed empty optional picks the overload; a bare std::nullopt would fit both.
    EXPECT_EQ(decode(std::optional<QString>()), std::nullopt);
}

TEST(RoomSignalingDecode, BytesMustBeUtf8)
{
    EXPECT_EQ(decode(std::optional<QByteArray>()), std::nullopt);
    // Here the bad byte sits inside a value. On the next line a complete object is followed by
    // 0xc3, the start of a two-byte character without its second byte, so bytes after the object
    // count too.
    EXPECT_EQ(decode(std::optional<QByteArray>(QByteArray("{\"v\":2,\"t\":\"h\xff\"}"))), std::nullopt);
    EXPECT_EQ(decode(std::optional<QByteArray>(QByteArray("{\"v\":2,\"t\":\"hand\"}\xc3"))), std::nullopt);
}

// A message from a room member is outside data: one nested past the JSON depth limit is dropped
// like any unreadable message instead of overflowing the stack when its data is copied.
TEST(RoomSignalingDecode, MessagesNestedPastTheDepthLimitAreDropped)
{
    // The envelope and its data object add two levels to the arrays: 62 arrays make 64 levels and
    // pass, 63 make 65 and are dropped.
    const auto withData = [](int depth) {
        return QByteArray(R"({"v":2,"t":"hand","data":{"a":)") + QByteArray(depth, '[') + QByteArray(depth, ']') + "}}";
    };
    EXPECT_TRUE(decode(std::optional<QByteArray>(withData(62)))); // 64 levels with the envelope and its data
    EXPECT_EQ(decode(std::optional<QByteArray>(withData(63))), std::nullopt);
    EXPECT_EQ(decode(std::optional<QByteArray>(withData(200000))), std::nullopt);
    EXPECT_EQ(decode(std::optional<QString>(QString::fromUtf8(withData(200000)))), std::nullopt);
}

TEST(RoomSignalingDecode, ReadsWhatEncodeWrites)
{
    // Nested values, null and non-ASCII text all have to survive the round trip. The time used
    // below does not fit in 32 bits, so a narrower integer on the way would show.
    const Data data = object(R"({"text":"同学们好","from":42,"nested":{"b":1,"a":[true,null]}})");
    const auto decoded = decode(
        std::optional<QString>(encode(QStringLiteral("chat"), kindClass, data, QStringLiteral("42"), 1700000000123)));
    EXPECT_EQ(decoded, (Envelope {QStringLiteral("chat"), kindClass, 1700000000123, QStringLiteral("42"), data}));
}

TEST(RoomSignalingKeys, KeyJoinsWithoutEscaping)
{
    EXPECT_EQ(key(QStringLiteral("chat"), 1700000000123, QStringLiteral("42")),
              QStringLiteral("chat|1700000000123|42"));
    // A bar inside a part is kept as it is and an empty sender leaves a trailing bar, so a key
    // serves for comparing and cannot be split back into its parts.
    EXPECT_EQ(key(QStringLiteral("a|b"), -5, QString()), QStringLiteral("a|b|-5|"));
}

TEST(RoomSignalingKeys, PayloadKeySortsEveryLevel)
{
    // The key is the type, a bar, and the JSON with members sorted at every level, so the order in
    // which a sender wrote them does not matter. A type that is missing or not text leaves the
    // front empty, and an absent payload gives an empty key without the bar.
    EXPECT_EQ(payloadKey(std::nullopt), QString());
    EXPECT_EQ(payloadKey(object(R"({"b":{"z":1,"a":2},"a":1})")), QStringLiteral(R"(|{"a":1,"b":{"a":2,"z":1}})"));
    EXPECT_EQ(payloadKey(object(R"({"type":"mute","uid":7})")), QStringLiteral(R"(mute|{"type":"mute","uid":7})"));
    EXPECT_EQ(payloadKey(object(R"({"type":3})")), QStringLiteral(R"(|{"type":3})"));
    EXPECT_EQ(payloadKey(object(R"({"x":1,"y":{"q":2,"p":3}})")), payloadKey(object(R"({"y":{"p":3,"q":2},"x":1})")));

    Data badText = object(R"({"type":"note"})");
    badText["text"] = std::string("\xff");
    EXPECT_EQ(payloadKey(badText), QStringLiteral("note")) << "no JSON form: the type alone";
}

TEST(RoomSignalingOutgoing, LegacyCopyOnlyWithALegacyTopic)
{
    const Signal base {.event = QStringLiteral("hand"),
                       .kind = kindClass,
                       .legacyPayload = QStringLiteral("{\"t\":1}"),
                       .by = QStringLiteral("7"),
                       .at = 5};
    // Built with encode itself, so this test settles which messages are made and in what order,
    // not how the envelope is spelled.
    const Outgoing envelope {topic, encode(base.event, base.kind, base.data, base.by, base.at)};

    Signal withLegacy = base;
    withLegacy.legacyTopic = QStringLiteral("classroom");
    EXPECT_EQ(outgoing(withLegacy), (std::vector<Outgoing> {envelope, {QStringLiteral("classroom"), "{\"t\":1}"}}));

    Signal emptyTopic = base;
    // A topic that is present but empty counts as none, even though the legacy payload is set.
    emptyTopic.legacyTopic = QString();
    EXPECT_EQ(outgoing(emptyTopic), std::vector<Outgoing> {envelope});
    EXPECT_EQ(outgoing(base), std::vector<Outgoing> {envelope});
}

TEST(RoomSignalingSend, PublishesOneAfterTheOtherAndReportsEach)
{
    // results holds one entry for each publish expected, so cases without a usable legacy topic
    // have just one. The expected Delivery gives the envelope first and the legacy copy second,
    // with false for a copy that was not sent. ok() needs only one of them: {false, true} passes
    // and {false, false} does not.
    const struct {
        const char *name;
        std::optional<QString> legacyTopic;
        std::vector<bool> results;
        Delivery expected;
        bool ok;
    } cases[] = {
        {"both published", QStringLiteral("classroom"), {true, true}, {true, true}, true},
        {"failed envelope does not stop the copy", QStringLiteral("classroom"), {false, true}, {false, true}, true},
        {"failed copy", QStringLiteral("classroom"), {true, false}, {true, false}, true},
        {"nothing published", QStringLiteral("classroom"), {false, false}, {false, false}, false},
        {"empty legacy topic", QString(), {true}, {true, false}, true},
        {"no legacy topic", std::nullopt, {false}, {false, false}, false},
    };
    for (const auto &c : cases) {
        const Signal signal {.event = QStringLiteral("chat"),
                             .kind = kindClass,
                             .data = object(R"({"text":"早"})"),
                             .legacyTopic = c.legacyTopic,
                             .legacyPayload = QStringLiteral("{\"text\":\"早\"}"),
                             .by = QStringLiteral("42"),
                             .at = 9};
        auto publisher = std::make_shared<ManualPublisher>();
        std::optional<Delivery> delivery;
        bool onMain = false;
        send(publisher, signal, [&](Delivery d) {
            delivery = d;
            onMain = qv::mainExecutor().isCurrent();
        });
        for (const bool ok : c.results) {
            // From another thread, as a room client would.
            std::thread room([&] { EXPECT_TRUE(publisher->finish(ok)) << c.name; });
            // Joining here means the next publish must already be in flight when the completion
            // returns; otherwise finish() on the next turn would find nothing and fail.
            room.join();
        }
        // With the listed results used up, a publish still pending would be finished here and
        // return true.
        EXPECT_FALSE(publisher->finish(true)) << c.name << ": nothing more to publish";
        // The report is due on the main thread while the last publish ended on another one, so it
        // may not have arrived yet.
        ASSERT_TRUE(qv::test::waitUntil([&] { return delivery.has_value(); })) << c.name;

        EXPECT_EQ(*delivery, c.expected) << c.name;
        EXPECT_EQ(delivery->ok(), c.ok) << c.name;
        EXPECT_TRUE(onMain) << c.name;
        EXPECT_FALSE(publisher->overlapped()) << c.name;

        // outgoing() serves as the reference: send has to publish the same topics and payloads in
        // the same order, as UTF-8 and all marked reliable.
        const auto messages = outgoing(signal);
        const auto calls = publisher->calls();
        ASSERT_EQ(calls.size(), messages.size()) << c.name;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].topic, messages[i].topic) << c.name;
            EXPECT_EQ(calls[i].payload, messages[i].payload.toUtf8()) << c.name;
            EXPECT_TRUE(calls[i].reliable) << c.name;
        }
    }
}

TEST(RoomSignalingSend, KeepsThePublisherUntilTheLastPublish)
{
    auto publisher = std::make_shared<ManualPublisher>();
    const std::weak_ptr<ManualPublisher> watch = publisher;
    const auto done = std::make_shared<bool>(false);
    // Moving the pointer in hands over the test's only strong reference, so from here on the
    // publisher lives only as long as something behind send keeps it. Without a legacy topic there
    // is one publish, and a single finish ends it.
    send(std::move(publisher), Signal {.event = QStringLiteral("hand"), .kind = kindClass},
         [done](Delivery) { *done = true; });
    ASSERT_FALSE(watch.expired());
    // The temporary from lock() keeps the publisher alive until finish() has returned, even if the
    // completion lets go of the other reference.
    ASSERT_TRUE(watch.lock()->finish(true));
    ASSERT_TRUE(qv::test::waitUntil([&] { return *done; }));
    // Waits because the last reference may be released slightly after the callback has run.
    EXPECT_TRUE(qv::test::waitUntil([&] { return watch.expired(); }));
}
