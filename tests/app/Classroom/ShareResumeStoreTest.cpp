/*
 * Checks that a share-resume record survives being stored in user defaults and that anything
 * malformed is refused. Each test gets its own temporary defaults file, so nothing is stored at
 * first. The tests either go through save or put raw JSON under the same key with storeText, and
 * then read it with load. Both ways meet at that one key, so the exact bytes can be checked as
 * well as the parsed record.
 */
#include "app/Classroom/ShareResumeStore.h"

#include "platform/base/UserDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ShareResumeStoreTest : public ::testing::Test {
protected:
    // Sets only the required fields, so the optional times and the lesson id stay absent. The null
    // participantName is written as "" and still compares equal after loading, because QString
    // treats null and empty as equal.
    static ShareResumeInfo record()
    {
        ShareResumeInfo info;
        info.roomId = QStringLiteral("class-987654321");
        info.uid = 1234;
        info.role = QStringLiteral("HOST");
        info.hostName = QStringLiteral("林老师");
        info.participantName = QString();
        info.participantId = QStringLiteral("p1");
        info.roomName = QStringLiteral("古诗词");
        info.shareSelection = QStringLiteral("display:69");
        return info;
    }
    void storeText(const char *text) { defaults.setData(key, QByteArray(text)); }

    // Declared before defaults, whose path it supplies; it is also destroyed after it, so the
    // directory outlives its user.
    QTemporaryDir dir;
    qv::UserDefaults defaults {dir.filePath(QStringLiteral("defaults.json"))};
    const QString key = QString::fromLatin1(ShareResumeStore::kKey);
};

TEST_F(ShareResumeStoreTest, ARecordRoundTripsAsCompactJsonWithoutAbsentKeys)
{
    ShareResumeStore::save(record(), defaults);
    const QByteArray bytes = defaults.data(key).value();
    // Keys come in alphabetical order without spaces, non-ASCII names stay as plain UTF-8, and the
    // five unset optional fields leave no key behind.
    EXPECT_EQ(bytes, QByteArray(R"({"hostName":"林老师","participantId":"p1","participantName":"","role":"HOST",)"
                                R"("roomId":"class-987654321","roomName":"古诗词","shareSelection":"display:69",)"
                                R"("uid":1234})"));
    EXPECT_EQ(ShareResumeStore::load(defaults), record());

    ShareResumeInfo full = record();
    // The largest unsigned 64-bit value; a detour through a double would round it. The -5 and 0
    // below likewise show that a negative time is kept and that zero counts as present.
    full.uid = 18446744073709551615ULL;
    full.classEndAt = -5;
    full.joinDeadline = 7;
    full.lessonId = QString();
    full.classStartAt = 0;
    full.classEndScheduledAt = 9;
    ShareResumeStore::save(full, defaults);
    const auto loaded = ShareResumeStore::load(defaults);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, full) << "a second save replaces the first; an empty lesson id stays present";
    // Compares the optional itself, so an absent lesson id would fail here even though the
    // expected text is empty.
    EXPECT_EQ(loaded->lessonId, QString());

    defaults.remove(key);
    EXPECT_FALSE(ShareResumeStore::load(defaults));
}

TEST_F(ShareResumeStoreTest, OnlyCompleteWellTypedRecordsLoadAndLoadingKeepsTheBytes)
{
    // Holds all the required keys except uid, which lets each case append its own uid or leave it
    // out.
    const std::string required =
        R"("roomId":"r","role":"HOST","hostName":"h","participantName":"","participantId":"","roomName":"n",)"
        R"("shareSelection":"primaryScreen")";
    // The uid must be an unsigned JSON integer: 5.0 is refused although it is whole, and
    // 18446744073709551616 is one past the range. A null passes for optional keys only, and
    // unknown keys are ignored. In the case with a second roomName the later value, 7, has to
    // count, since the first one is valid.
    const struct {
        std::string json;
        bool loads;
    } cases[] = {
        {"{" + required + R"(,"uid":5})", true},
        {"{" + required + R"(,"uid":5,"classEndAt":null,"lessonId":null,"foo":[1]})", true},
        {"{" + required + R"(,"uid":18446744073709551615})", true},
        {"{" + required + R"(,"uid":"5"})", false},
        {"{" + required + R"(,"uid":-1})", false},
        {"{" + required + R"(,"uid":5.5})", false},
        {"{" + required + R"(,"uid":5.0})", false},
        {"{" + required + R"(,"uid":18446744073709551616})", false},
        {"{" + required + R"(,"uid":null})", false},
        {"{" + required + "}", false},
        {R"({"roomId":"r","role":"HOST","hostName":"h","participantName":"","participantId":"","roomName":"n","uid":5})",
         false},
        {"{" + required + R"(,"uid":5,"roomName":7})", false},
        {"{" + required + R"(,"uid":5,"classEndAt":"9"})", false},
        {"{" + required + R"(,"uid":5,"lessonId":3})", false},
        {"[]", false},
        {"not json", false},
    };
    for (const auto &c : cases) {
        storeText(c.json.c_str());
        EXPECT_EQ(ShareResumeStore::load(defaults).has_value(), c.loads) << c.json;
        // Holds for refused records too: load reports nothing but leaves them in place.
        EXPECT_EQ(defaults.data(key), QByteArray::fromStdString(c.json)) << "loading never changes what is stored";
    }
    storeText(("{" + required + R"(,"uid":5,"classEndAt":null})").c_str());
    EXPECT_FALSE(ShareResumeStore::load(defaults)->classEndAt) << "null is absent, not 0";
}

} // namespace
