// The classroom's bullet comments on virtual time: the stored choice read once, the join notice
// with its conditions, the stage's layer flying it, its removal and the teardown's clearing.
#include "app/Classroom/ViewController/ClassroomDanmaku.h"

#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Meeting/MeetingNativeRoomModel.h"
#include "app/RoomViews/MeetingNativeLiveLayerView.h"
#include "platform/base/UserDefaults.h"
#include "tests/app/Classroom/ClassroomHarness.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace qv::test;
using Quorvane::Role;
using Quorvane::User;

// The standard defaults are shared by the whole process, so a value left under this key would
// reach the next class opened in any test here.
const QString &key()
{
    return MeetingNativeRoomModel::danmakuDefaultsKey;
}

// What the layer flies, as "name text" per comment.
QStringList flying(const MeetingNativeLiveLayerView &layer)
{
    // A hidden layer is listed like a visible one; visibility has to be checked separately.
    QStringList shown;
    for (const auto &[id, view] : layer.danmakuViews())
        shown << view->item().name + QLatin1Char(' ') + view->item().text;
    return shown;
}

// Each case stores a value, opens a class, then flips the stored value. Whatever the class does
// afterwards shows whether it kept its first reading or looked again.
TEST(ClassroomDanmakuTest, TheStoredChoiceIsReadOnceAndOnlyAStoredFalseTurnsTheCommentsOff)
{
    struct Case {
        const char *name;
        std::function<void(qv::UserDefaults &)> store;
        bool on;
    };
    // The last two rows pin down that the stored type matters: the text "false" and the number 0
    // could both be converted to false, yet they leave the comments on, as a missing value does.
    const std::vector<Case> cases {
        {"nothing stored", [](qv::UserDefaults &d) { d.remove(key()); }, true},
        {"true", [](qv::UserDefaults &d) { d.setBoolean(key(), true); }, true},
        {"false", [](qv::UserDefaults &d) { d.setBoolean(key(), false); }, false},
        {"the text false", [](qv::UserDefaults &d) { d.setString(key(), QStringLiteral("false")); }, true},
        {"the number 0", [](qv::UserDefaults &d) { d.setInteger(key(), 0); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Storing has to come before the class is opened, because the choice is taken at its
        // start.
        c.store(qv::UserDefaults::standard());
        ClassroomHarness h;
        auto classroom = h.open(Role::host);
        h.joined(*classroom);
        // The choice is the one the class started with.
        qv::UserDefaults::standard().setBoolean(key(), !c.on);
        EXPECT_EQ(classroom->danmaku().on(), c.on);
        classroom->engineEvents().onUserJoined(*classroom->engine(), {9, QStringLiteral("小明"), Role::participant});
        const MeetingNativeLiveLayerView &layer = classroom->danmaku().stageLayer();
        EXPECT_EQ(!layer.isHidden(), c.on);
        EXPECT_EQ(flying(layer), c.on ? QStringList {QStringLiteral("小明 加入了课堂")} : QStringList {});
        // The state is checked besides the views: with comments off the notice is not kept at all,
        // rather than kept and left undrawn.
        EXPECT_EQ(classroom->danmaku().state().items().size(), c.on ? 1u : 0u);
        classroom->teardownAll();
        // The flipped value must survive the teardown. A class that saved its own choice on the
        // way out would have put `c.on` back.
        EXPECT_EQ(qv::UserDefaults::standard().boolean(key()), !c.on) << "the classroom writes no choice";
    }
    // The last case leaves a value behind, which would decide how later tests start.
    qv::UserDefaults::standard().remove(key());
}

TEST(ClassroomDanmakuTest, OnlyAMemberWhoComesInLaterIsAnnouncedUnderATrimmedOrGenericName)
{
    // The users in `joins` are reported one after another to a class whose own member has the role
    // `local`; `shown` is what flies after the last of them.
    struct Case {
        const char *name;
        Role local;
        std::vector<User> joins;
        QStringList shown;
    };
    // A true fourth field marks a member who was there first and gets no notice. Names lose the
    // white space around them, so " 小明\n" flies as "小明", and a name with nothing left falls back
    // to a generic one chosen by the role of the arriving user, not of the local one.
    const std::vector<Case> cases {
        {"a student comes in",
         Role::host,
         {{9, QStringLiteral(" 小明\n"), Role::participant}},
         {QStringLiteral("小明 加入了课堂")}},
        {"a student already there", Role::host, {{9, QStringLiteral("小明"), Role::participant, true}}, {}},
        {"the same student reported twice",
         Role::host,
         {{9, QStringLiteral("小明"), Role::participant}, {9, QStringLiteral("小明"), Role::participant}},
         {QStringLiteral("小明 加入了课堂")}},
        {"a teacher without a name",
         Role::participant,
         {{7, QStringLiteral("  "), Role::host}},
         {QStringLiteral("主持人 加入了课堂")}},
        {"a student without a name",
         Role::host,
         {{9, QString(), Role::participant}},
         {QStringLiteral("参会者 加入了课堂")}},
    };
    // Clearing the key once is enough for all cases, since a classroom does not write it.
    qv::UserDefaults::standard().remove(key());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClassroomHarness h;
        auto classroom = h.open(c.local);
        h.joined(*classroom);
        for (const User &user : c.joins)
            classroom->engineEvents().onUserJoined(*classroom->engine(), user);
        EXPECT_EQ(flying(classroom->danmaku().stageLayer()), c.shown);
        // Where nothing is shown this loop has nothing to check; the comparison above covers that
        // case.
        for (const MeetingNativeDanmakuItem &item : classroom->danmaku().state().items()) {
            EXPECT_TRUE(item.join);
            EXPECT_FALSE(item.own);
        }
        // Announcing and counting are separate. The member already there is counted without a
        // notice, and two reports of uid 9 still make one entry.
        EXPECT_EQ(classroom->session().remoteUids.size(), 1u) << "the member counts all the same";
        classroom->teardownAll();
    }
}

// Nothing here waits in real time: the harness moves the clock, so both sides of the removal can
// be checked closely.
TEST(ClassroomDanmakuTest, TheNoticeLeavesAfterItsFlightAndTheTeardownClearsTheStage)
{
    qv::UserDefaults::standard().remove(key());
    ClassroomHarness h;
    auto classroom = h.open(Role::host);
    h.joined(*classroom);
    const MeetingNativeLiveLayerView &layer = classroom->danmaku().stageLayer();
    // The layer is a child of the classroom's view, not of the stage box, so it does not inherit
    // the box's place or rounded clip. Both have to match, or comments would fly outside the
    // stage.
    EXPECT_EQ(layer.parentWidget(), classroom->view());
    EXPECT_EQ(layer.geometry(), classroom->stage().stageBox().geometry()) << "over the stage, its corners too";
    EXPECT_EQ(layer.mask(), classroom->stage().stageBox().mask());

    classroom->engineEvents().onUserJoined(*classroom->engine(), {9, QStringLiteral("小明"), Role::participant});
    ASSERT_EQ(flying(layer).size(), 1);
    // The two steps straddle the 7.2 s flight: at 7.1 s the comment is still held, at 7.3 s it has
    // been removed.
    h.advance(7100ms);
    EXPECT_EQ(flying(layer).size(), 1) << "still crossing the stage";
    h.advance(200ms);
    EXPECT_TRUE(flying(layer).isEmpty()) << "gone 7.2 s after it started";

    // The leave is needed before the second arrival. Without it uid 9 would still be a known
    // member and its report would be a repeat, which brings no notice.
    classroom->engineEvents().onUserLeft(*classroom->engine(), 9, Quorvane::UserLeftReason::quit);
    classroom->engineEvents().onUserJoined(*classroom->engine(), {9, QStringLiteral("小明"), Role::participant});
    ASSERT_EQ(flying(layer).size(), 1) << "coming back is coming in";
    // No time has passed since this notice started, so the teardown meets it at the very beginning
    // of its flight with its removal still due.
    classroom->teardownAll();
    EXPECT_TRUE(flying(layer).isEmpty());
    EXPECT_TRUE(classroom->danmaku().state().items().empty());
    // Eight seconds go past the 7.2 s flight, so a removal timer that outlived the teardown would
    // fire here, on a stage already cleared.
    h.advance(8s);
    EXPECT_TRUE(flying(layer).isEmpty()) << "no removal left pending";
}

} // namespace
