/*
 * Two tables for functions that read a participant's identity text: uidOf gets a number out of it,
 * with 0 when there is none to read, and isSystemParticipant looks at how it begins.
 */
#include "sdk/QuorvaneUid.h"

#include "tests/sdk/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(QuorvaneUidTest, TakesTheWholeIdentityOrItsLastPieceAsAnUnsignedNumber)
{
    struct Case {
        std::optional<QString> identity;
        std::uint64_t uid;
    };
    // The whole text is tried first, then the piece after the last hyphen. "-5" is no unsigned
    // number as a whole, but its last piece gives 5; "x-12-y" ends in "y" and gives 0. One past
    // the largest 64-bit value gives 0 and does not wrap.
    const Case cases[] = {
        {std::nullopt, 0},
        {"", 0},
        {"1024", 1024},
        {"+5", 5},
        {"-5", 5},
        {"host-1024", 1024},
        {"participant-1024", 1024},
        {"guest-ab-77", 77},
        {"a--7", 7},
        {"host-+7", 7},
        {"teacher", 0},
        {"x-12-y", 0},
        {"-", 0},
        {"+", 0},
        {"++5", 0},
        {"1.5", 0},
        {" 12", 0},
        {"host-12 ", 0},
        {"١٢", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", 0},
        {"host-18446744073709551616", 0},
        {"00012", 12},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Quorvane::uidOf(c.identity), c.uid) << (c.identity ? c.identity->toStdString() : "(none)");
}

TEST(QuorvaneUidTest, RecordingAndSpeechParticipantsAreSystemParticipantsInAnyCase)
{
    struct Case {
        std::optional<QString> identity;
        bool system;
    };
    // The hyphen belongs to the prefix, so "asr-" matches and "asr" does not. A leading space or
    // "x-" also rules a match out.
    const Case cases[] = {
        {std::nullopt, false},  {"", false},
        {"recorder-01", true},  {"Recorder-01", true},
        {"ASR-bot", true},      {"asr-", true},
        {"recorder", false},    {"asr", false},
        {"host-7", false},      {"x-recorder-1", false},
        {" recorder-1", false}, {"inspect-1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Quorvane::isSystemParticipant(c.identity), c.system)
            << (c.identity ? c.identity->toStdString() : "(none)");
}

} // namespace
