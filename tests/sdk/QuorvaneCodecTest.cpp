/*
 * Pins down the JSON envelopes for chat, hand, end and away signals, and the conversion between
 * colours and hex text. Encoder results are parsed before comparison, so key order and spacing do
 * not matter. A virtual clock fixed at kNow makes the stamped times predictable. The decoders'
 * first argument is a sender id used when the payload has no usable "from"; the tests give it a
 * value different from the payload's to show which one won.
 */
#include "sdk/QuorvaneCodec.h"

#include "platform/base/Json.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/sdk/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Quorvane;
using namespace QuorvaneCodec;
using qv::json::Json;

namespace {

// In milliseconds. The trailing 123 exposes a time that was cut to whole seconds on the way.
constexpr std::int64_t kNow = 1'700'000'000'123;

// value() is taken without a check, so the text must be valid JSON.
Json parsed(const QString &text)
{
    return qv::json::parse(text.toStdString()).value();
}

} // namespace

TEST(QuorvaneCodecEncode, ChatCarriesTheMessagesOwnTime)
{
    qv::test::VirtualTime time(kNow);
    // Seconds become whole milliseconds: 12.3456 s is 12345.6 ms and is written as 12345. The
    // clock's time must not appear.
    const Message full {QStringLiteral("同学们好"), 42, 12.3456, QStringLiteral("王老师"), Role::host};
    EXPECT_EQ(
        parsed(chatEnvelope(full, time)),
        Json::parse(R"({"v":1,"t":"chat","from":42,"name":"王老师","role":"HOST","text":"同学们好","ts":12345})"));

    // The largest 64-bit id must survive as an integer; a double would round it. An absent name or
    // role is written as an empty string, so both keys are present.
    const Message anonymous {QStringLiteral("hi"), 18446744073709551615u, 1700000000.5, std::nullopt, std::nullopt};
    const auto chat = parsed(chatEnvelope(anonymous, time));
    EXPECT_EQ(chat.at("name"), "");
    EXPECT_EQ(chat.at("role"), "");
    EXPECT_EQ(chat.at("from"), 18446744073709551615u);
    EXPECT_EQ(chat.at("ts"), 1700000000500);

    // -1.2345 s is -1234.5 ms; rounding down would give -1235.
    EXPECT_EQ(parsed(chatEnvelope({QStringLiteral("x"), 1, -1.2345, std::nullopt, Role::participant}, time)).at("ts"),
              -1234)
        << "the fraction is dropped toward zero";
}

TEST(QuorvaneCodecEncode, ChatTimeWithoutAMillisecondCountIsTheCurrentTime)
{
    qv::test::VirtualTime time(kNow);
    // 9.3e15 s is the close case: times 1000 it is 9.3e18, just above the signed 64-bit limit of
    // about 9.22e18. The others are not finite or are far outside the range.
    for (const double seconds : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), 1e300, -1e300, 9.3e15})
        EXPECT_EQ(parsed(chatEnvelope({QStringLiteral("x"), 1, seconds, std::nullopt, std::nullopt}, time)).at("ts"),
                  kNow)
            << seconds;
}

TEST(QuorvaneCodecEncode, SignalsAreStampedNow)
{
    qv::test::VirtualTime time(kNow);
    EXPECT_EQ(parsed(handEnvelope(7, HandSignal::dismiss, time)),
              Json::parse(R"({"v":1,"t":"hand","from":7,"a":"dismiss","ts":1700000000123})"));
    EXPECT_EQ(parsed(endEnvelope(7, time)), Json::parse(R"({"v":1,"t":"end","from":7,"ts":1700000000123})"));
    EXPECT_EQ(parsed(awayEnvelope(7, time)), Json::parse(R"({"v":1,"t":"away","from":7,"ts":1700000000123})"));
}

TEST(QuorvaneCodecDecode, Chat)
{
    qv::test::VirtualTime time(kNow);
    // Only "text" is required. Another field that is missing or has the wrong type falls back by
    // itself: the sender to 9, the time to the clock, name and role to absent. Ids such as -1 or
    // 1e30 do not fit and count as missing.
    const struct {
        const char *json;
        // An expected nullopt means the whole payload is refused: no text string, a root that is
        // not an object, or broken JSON. Roles match by exact case, so "host" gives no role, while
        // an empty name stays present and empty. Times are divided by 1000 without losing the
        // fraction: 1500.5 becomes 1.5005.
        std::optional<Message> expected;
    } cases[] = {
        {R"({"v":1,"t":"chat","from":42,"name":"Li","role":"HOST","text":"hi","ts":1500})",
         Message {QStringLiteral("hi"), 42, 1.5, QStringLiteral("Li"), Role::host}},
        {R"({"text":"hi","ts":1500.5})", Message {QStringLiteral("hi"), 9, 1.5005, std::nullopt, std::nullopt}},
        {R"({"text":"hi"})", Message {QStringLiteral("hi"), 9, kNow / 1000.0, std::nullopt, std::nullopt}},
        {R"({"text":"hi","ts":"1500"})", Message {QStringLiteral("hi"), 9, kNow / 1000.0, std::nullopt, std::nullopt}},
        {R"({"text":"hi","from":"42"})", Message {QStringLiteral("hi"), 9, kNow / 1000.0, std::nullopt, std::nullopt}},
        {R"({"text":"hi","from":-1,"ts":0})", Message {QStringLiteral("hi"), 9, 0, std::nullopt, std::nullopt}},
        {R"({"text":"hi","from":1e30,"ts":0})", Message {QStringLiteral("hi"), 9, 0, std::nullopt, std::nullopt}},
        {R"({"text":"","from":18446744073709551615,"ts":0})",
         Message {QString(), 18446744073709551615u, 0, std::nullopt, std::nullopt}},
        {R"({"text":"hi","role":"host","name":"","ts":0})",
         Message {QStringLiteral("hi"), 9, 0, QString(), std::nullopt}},
        {R"({"text":"hi","role":"PARTICIPANT","name":7,"ts":0})",
         Message {QStringLiteral("hi"), 9, 0, std::nullopt, Role::participant}},
        {R"({"from":42,"ts":0})", std::nullopt},
        {R"({"text":5})", std::nullopt},
        {R"(["text"])", std::nullopt},
        {R"({"text":"hi")", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(chatDecode(9, QByteArray(c.json), time), c.expected) << c.json;
}

TEST(QuorvaneCodecDecode, HandAndEnd)
{
    using Hand = std::pair<std::uint64_t, HandSignal>;
    EXPECT_EQ(handDecode(9, R"({"a":"lower"})"), (Hand {9, HandSignal::lower}));
    EXPECT_EQ(handDecode(9, R"({"a":"raise","from":42})"), (Hand {42, HandSignal::raise}));
    EXPECT_EQ(handDecode(9, R"({"a":"dismiss","from":-3})"), (Hand {9, HandSignal::dismiss}));
    // The action has no fallback: a wrong case, wrong type or missing key refuses the signal even
    // when the sender is valid.
    EXPECT_EQ(handDecode(9, R"({"a":"RAISE","from":42})"), std::nullopt);
    EXPECT_EQ(handDecode(9, R"({"a":1})"), std::nullopt);
    EXPECT_EQ(handDecode(9, R"({"from":42})"), std::nullopt);
    EXPECT_EQ(handDecode(9, "[]"), std::nullopt);

    // An empty object is enough for an end signal, with the sender taken from the argument.
    EXPECT_EQ(endDecode(9, "{}"), 9u);
    // A payload tagged "away" is accepted too, so telling end from away is up to the caller.
    EXPECT_EQ(endDecode(9, R"({"t":"away","from":42})"), 42u);
    EXPECT_EQ(endDecode(9, R"({"from":"42"})"), 9u);
    EXPECT_EQ(endDecode(9, "[]"), std::nullopt);
    EXPECT_EQ(endDecode(9, "not json"), std::nullopt);
}

TEST(QuorvaneCodecDecode, ReadsWhatTheEncodersWrite)
{
    qv::test::VirtualTime time(kNow);
    // A quarter second is exact both in binary and in milliseconds, so the time can be compared
    // exactly after the round trip. The emoji and Chinese text check the UTF-8 path.
    const Message message {QStringLiteral("早上好 🌞"), 42, 1700000000.25, QStringLiteral("小明"), Role::participant};
    EXPECT_EQ(chatDecode(1, chatEnvelope(message).toUtf8(), time), message);
    EXPECT_EQ(handDecode(1, handEnvelope(42, HandSignal::raise).toUtf8()),
              (std::pair<std::uint64_t, HandSignal> {42, HandSignal::raise}));
    EXPECT_EQ(endDecode(1, awayEnvelope(42).toUtf8()), 42u);
}

TEST(QuorvaneCodecColour, HexString)
{
    // The result is '#' and two upper-case digits per channel. Other colour models are converted
    // to RGB first, and an invalid colour gives black.
    const struct {
        QColor colour;
        const char *hex;
    } cases[] = {
        {QColor::fromRgbF(1, 0, 0), "#FF0000"},
        {QColor::fromRgbF(0.5, 0.5, 0.5), "#808080"}, // 127.5 rounds up
        {QColor(0x12, 0xAB, 0xEF, 0x10), "#12ABEF"},  // alpha ignored
        {QColor::fromHsvF(0, 1, 1), "#FF0000"},
        {QColor::fromRgbF(1.5f, -0.25f, 0.5f).toExtendedRgb(), "#FF0080"}, // wide gamut is clamped
        {QColor(), "#000000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hexString(c.colour), QLatin1String(c.hex)) << c.hex;
}

TEST(QuorvaneCodecColour, ColourFromHex)
{
    // Digits of either case are read: 7F is 127, giving 127/255 for blue.
    const QColor mixed = color(QStringLiteral("#00ff7F"));
    EXPECT_EQ(mixed.redF(), 0.f);
    EXPECT_EQ(mixed.greenF(), 1.f);
    EXPECT_FLOAT_EQ(mixed.blueF(), 127.f / 255.f);
    EXPECT_EQ(mixed.alphaF(), 1.f);
    EXPECT_EQ(hexString(mixed), QStringLiteral("#00FF7F"));

    // Each entry breaks the form of '#' plus six ASCII hex digits. The space, the plus sign and
    // the Arabic-Indic zeros matter because lenient number parsing could let them through.
    const std::optional<QString> black[] = {QStringLiteral("00ff7F"),
                                            QStringLiteral("#00ff7"),
                                            QStringLiteral("#00ff7F0"),
                                            QStringLiteral("#00gg7F"),
                                            QStringLiteral("# 0ff7F"),
                                            QStringLiteral("#+0ff7F"),
                                            QStringLiteral("#٠٠ff7F"),
                                            QString(),
                                            std::nullopt};
    // The fallback is a valid opaque black; an invalid QColor would not compare equal to it.
    for (const auto &hex : black)
        EXPECT_EQ(color(hex), QColor(0, 0, 0)) << hex.value_or(QStringLiteral("<absent>")).toStdString();
}
