/*
 * Checks the pure helpers behind the meeting room: the crop rectangle for a shared window, the
 * text that tells whether the shared-videos panel has changed, the device badge read from
 * participant metadata, and the name in a join notice. The helpers are called directly with
 * literal values, so no window, server or event loop is needed. The tests share no state.
 */
#include "app/Meeting/MeetingNativeLogic.h"

#include <gtest/gtest.h>

namespace {

using namespace MeetingNativeLogic;

// Compares within 0.01, since widths such as 300 * 16 / 9 have no exact floating-point value. The
// label tells which side was off.
void expectRect(const QRectF &actual, const QRectF &expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 0.01) << "x";
    EXPECT_NEAR(actual.y(), expected.y(), 0.01) << "y";
    EXPECT_NEAR(actual.width(), expected.width(), 0.01) << "width";
    EXPECT_NEAR(actual.height(), expected.height(), 0.01) << "height";
}

TEST(MeetingRoomLogicTest, ShareCropWidensTheWindowAndStaysOnTheDisplay)
{
    // The first window is 300 high, so at 16:9 it needs a width of 533.33. Half of that to the
    // left of centre 700 gives x = 433.33.
    const QRectF display(0, 0, 1920, 1080);
    // Widened around its centre (700, 450).
    expectRect(shareCropRect({500, 300, 400, 300}, display, 16.0 / 9), {700 - 800.0 / 3, 300, 1600.0 / 3, 300});
    // A window already wider than the aspect keeps its width and gets its height from it.
    expectRect(shareCropRect({100, 100, 800, 200}, display, 2), {100, 0, 800, 400});
    // Near the right edge: shifted left to stay inside.
    expectRect(shareCropRect({1800, 500, 100, 100}, display, 2), {1720, 500, 200, 100});
    // Off the top-left corner: pulled back to the origin.
    expectRect(shareCropRect({-50, -50, 100, 100}, display, 1), {0, 0, 100, 100});
    // Larger than the display: cut to its width, then to its height.
    expectRect(shareCropRect({0, 0, 4000, 1000}, display, 16.0 / 9), {0, 0, 1920, 1080});
    // Aspect 1 asks for 2000 x 2000, the width limit makes it 1920 x 1920 and the height limit
    // 1080 x 1080. The centre x of 1300 is kept, so x = 1300 - 540 = 760, while y is held inside
    // the display.
    expectRect(shareCropRect({800, 0, 1000, 2000}, display, 1), {760, 0, 1080, 1080});
    // Aspect 0.1 counts as 0.2; aspect 100 as 5.
    expectRect(shareCropRect({0, 0, 100, 1000}, display, 0.1), {0, 0, 200, 1000});
    // At aspect 5 a width of 1000 needs a height of 200. Centred on y = 50 it would start at -50,
    // so it is moved down to 0.
    expectRect(shareCropRect({0, 0, 1000, 100}, display, 100), {0, 0, 1000, 200});
    // An empty window counts as 1 x 1.
    expectRect(shareCropRect({10, 10, 0, 0}, display, 1), {9.5, 9.5, 1, 1});
    // On a second display the result is relative to that display's origin.
    expectRect(shareCropRect({2100, 200, 400, 300}, {1920, 100, 1280, 1024}, 4.0 / 3), {180, 100, 400, 300});
}

// People made here differ in identity alone, so a changed signature can be traced to the one thing
// a test alters.
ShareVideosPanel::Person person(const char *identity)
{
    return {identity, "名字", "student", true, false, false, true, false, false, true, "TR_1"};
}

TEST(MeetingRoomLogicTest, PanelSignatureFollowsEveryDrawnField)
{
    // The head is the flag and the text joined by "|"; each person then adds ";" and their fields,
    // so an empty list leaves the head alone.
    EXPECT_EQ(ShareVideosPanel::signature(true, "front", {}), QStringLiteral("true|front"));
    const std::vector<ShareVideosPanel::Person> people {person("a"), person("b")};
    const QString signature = ShareVideosPanel::signature(false, "", people);
    EXPECT_EQ(signature, QStringLiteral(u"false|;a|名字|student|true|false|false|true|false|false|true|TR_1;"
                                        u"b|名字|student|true|false|false|true|false|false|true|TR_1"));
    EXPECT_EQ(ShareVideosPanel::signature(false, "", people), signature);

    std::vector<ShareVideosPanel::Person> changed = people;
    changed[1].speaking = true;
    EXPECT_NE(ShareVideosPanel::signature(false, "", changed), signature);
    EXPECT_NE(ShareVideosPanel::signature(true, "", people), signature);
    // The order of people is part of the signature, so swapping two of them counts as a change.
    EXPECT_NE(ShareVideosPanel::signature(false, "", {people[1], people[0]}), signature);
}

TEST(MeetingRoomLogicTest, DeviceBadgeReadsAnObjectOrItsJsonText)
{
    // Dereferences the parse result, so the metadata itself must be valid JSON. Broken JSON is
    // tested one level down, inside the "device" text.
    const auto badge = [](std::string_view metadata) { return DeviceBadge::from(*qv::json::parse(metadata)); };
    const DeviceBadge expected {"camera", "", "会议室摄像头", ""};
    EXPECT_EQ(badge(R"({"device":{"kind":" camera ","label":"会议室摄像头"}})"), expected);
    EXPECT_EQ(badge(R"({"device":"{\"kind\":\"camera\",\"label\":\"会议室摄像头\"}"})"), expected);
    EXPECT_EQ(badge(R"({"device":{"kind":"phone","label":"一二三四五六七八九十壹贰叁肆伍陆柒捌玖拾","platform":" ios ",
        "detail":"x"}})"),
              (DeviceBadge {"phone", "ios", QStringLiteral(u"一二三四五六七八九十壹贰"), "x"}));
    // The label limit of 12 counts characters as a reader sees them: the family and the flag are
    // one each, which leaves room for ten letters, "a" to "j". Counting code units would cut an
    // emoji apart.
    EXPECT_EQ(badge(R"({"device":{"kind":"phone","label":"👨‍👩‍👧‍👦🇨🇳abcdefghijkl"}})")->label,
              QStringLiteral(u"👨‍👩‍👧‍👦🇨🇳abcdefghij"));
    // A detail of 100 letters is cut to 80.
    EXPECT_EQ(
        badge(R"({"device":{"kind":"k","label":"l","detail":")" + std::string(100, 'd') + R"("}})")->detail.size(), 80);

    // Kind and label must both be texts, and the label must not be blank. The device must be an
    // object or the JSON text of one, so "[1]" gives no badge.
    for (const char *none : {R"({"device":{"kind":"camera"}})", R"({"device":{"kind":"camera","label":"  "}})",
                             R"({"device":{"kind":5,"label":"x"}})", R"({"device":"{not json"})", R"({"device":"[1]"})",
                             R"({"device":7})", R"({})", R"([])", R"("device")"})
        EXPECT_FALSE(badge(none)) << none;
}

TEST(MeetingRoomLogicTest, JoinNoticeNameFallsBackByRole)
{
    // The name is trimmed first, so a name of spaces falls back to the role's word just as an
    // empty one does.
    EXPECT_EQ(ClassroomJoinNotice::displayName(" 小红\n", false), QStringLiteral(u"小红"));
    EXPECT_EQ(ClassroomJoinNotice::displayName("  ", true), QStringLiteral(u"主持人"));
    EXPECT_EQ(ClassroomJoinNotice::displayName("", false), QStringLiteral(u"参会者"));
}

} // namespace
