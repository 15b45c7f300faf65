// The host's end-of-class choice, the class end time with its reminder, ending card and
// extension, and the participants-zero card, on virtual time against a scripted business server.
#include "app/Classroom/ViewController/ClassroomClassEnd.h"
#include "app/Classroom/ViewController/ClassroomEndChoice.h"
#include "app/Classroom/ViewController/ClassroomLeaving.h"
#include "app/Classroom/ViewController/ClassroomParticipantsZero.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Meeting/MeetingNativeLogic.h"
#include "app/RoomViews/MeetingNativeToastView.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"
#include "platform/window/FloatingPanel.h"
#include "platform/window/WindowLevel.h"
#include "tests/app/Classroom/ClassroomHarness.h"

#include <QCloseEvent>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace qv::test;
using Quorvane::Role;
using qv::json::Json;
using Reply = HttpFixture::Reply;
using Choice = ClassroomEndChoiceDialog::Choice;

// Counts exact matches in the recorded engine calls. The tests read it right after a click, so an
// expected 0 or 1 also says that the call was made synchronously or not at all.
int count(const std::vector<std::string> &calls, const std::string &what)
{
    return int(std::count(calls.begin(), calls.end(), what));
}

// Virtual time in whole seconds, the unit of the join deadline and the class end. The division
// drops the milliseconds, so a time built as now + 170 is exactly 170 s away until the test
// advances the clock.
std::int64_t nowSeconds(ClassroomHarness &h)
{
    return h.time.nowMs() / 1000;
}

// An empty string stands for "no toast on show", so one comparison covers both the text and its
// absence. isVisibleTo asks whether the toast itself is hidden below the classroom view, which
// does not depend on that view being on screen.
QString toastText(ClassroomViewController &c)
{
    MeetingNativeToastView &toast = c.stage().toast();
    return toast.isVisibleTo(c.view()) ? toast.label().text() : QString();
}

// Delivers the key straight to the given window and returns once it has been handled. Focus plays
// no part, so the checks that follow can run at once.
void press(QWidget &window, Qt::Key key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&window, &event);
}

// Brings a participant in through the engine callback, as the engine would report it. The
// participants-zero test removes uid 9 by hand, so the default here and the uid in those
// onUserLeft calls have to stay the same.
void addStudent(ClassroomViewController &c, std::uint64_t uid = 9)
{
    c.engineEvents().onUserJoined(*c.engine(), {uid, QStringLiteral("学生"), Role::participant, false});
}

// Runs the four combinations of join deadline and student. The body is built from paragraphs
// joined by a blank line in a fixed order: the general text, then the deadline, then the number of
// participants still online.
TEST(ClassroomEndChoiceTest, ThePrimaryBodyHasADeadlineAndAStudentParagraphOnlyWhenThereIsOne)
{
    const QString first = QStringLiteral("「离开一下」只是你本人离开教室,课程继续、参会者留在教室里等你;"
                                         "「结束课程」则整节课结束,所有人退出,链接将不能再进入。");
    struct Case {
        bool deadline;
        bool student;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    // Each case opens its own harness and classroom, so a student or a deadline from one row
    // cannot leak into the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "deadline " << c.deadline << " student " << c.student);
        ClassroomHarness h;
        ClassroomLaunch launch = ClassroomHarness::launch(Role::host);
        const std::int64_t deadline = nowSeconds(h) + 3600;
        if (c.deadline)
            launch.joinDeadline = deadline;
        auto classroom = h.open(launch);
        h.joined(*classroom);
        if (c.student)
            addStudent(*classroom);
        // Appended in the order the dialog shows them; swapping the two conditions below would
        // fail the case that has both.
        QStringList expected {first};
        if (c.deadline)
            expected << QStringLiteral("选择「离开一下」后,最晚 ") + ClassroomClassEnd::wallClock(deadline) +
                            QStringLiteral(" 前可用原链接回到这间教室。");
        if (c.student)
            expected << QStringLiteral("还有 1 名参会者在线,结束后他们将退出教室。");
        // Goes through the real button on the stage, so the link from the end cell to the dialog
        // is covered too. The later tests call onEndTapped directly.
        classroom->stage().endCell().button()->click();
        ClassroomEndChoiceDialog *dialog = classroom->endChoice().window();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->titleLabel().text(), QStringLiteral("结束这节课?"));
        EXPECT_EQ(dialog->bodyLabel().text(), expected.join(QStringLiteral("\n\n")));
        // The list comparison fixes the order of the buttons as well as their titles.
        EXPECT_EQ(dialog->buttonTitles(),
                  (QStringList {QStringLiteral("再想想"), QStringLiteral("离开一下"), QStringLiteral("结束课程")}));
        EXPECT_EQ(classroom->endChoice().state(), ClassroomEndChoice::State::primary);
        EXPECT_EQ(dialog->geometry(), classroom->dialogHostFrame()) << "the dialog covers the classroom window";
        EXPECT_EQ(qv::window::windowLevel(*dialog->windowHandle()), 1002);
        EXPECT_TRUE(qv::window::leftOutOfCapture(*dialog->windowHandle()));
        // The keys are compared in order. They show that the card fades and scales in while the
        // backdrop has a fade of its own.
        EXPECT_EQ(
            dialog->animationKeysForCheck(),
            (QStringList {QStringLiteral("card:qv.endchoice.card.fade"), QStringLiteral("card:qv.endchoice.card.scale"),
                          QStringLiteral("backdrop:qv.endchoice.backdrop.fade")}));
    }
}

// Pins the limit at which stepping away needs a second answer. With 121 s left the click leaves at
// once, with 120 s it asks. At 0 s the deadline already counts as passed, so the wording changes
// between 1 and 0.
TEST(ClassroomEndChoiceTest, SteppingAwayNearTheJoinDeadlineAsksFirst)
{
    struct Case {
        std::int64_t deadlineIn; // seconds from now
        bool asks;
        QString bodyStart;
    } cases[] = {
        {121, false, {}},
        {120, true, QStringLiteral("可进入时间到 ")},
        {1, true, QStringLiteral("可进入时间到 ")},
        {0, true, QStringLiteral("这间教室的可进入时间已经到点(")},
        {-5, true, QStringLiteral("这间教室的可进入时间已经到点(")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.deadlineIn);
        ClassroomHarness h;
        ClassroomLaunch launch = ClassroomHarness::launch(Role::host);
        // The clock is not advanced after this, so the time left at the click is exactly
        // deadlineIn.
        launch.joinDeadline = nowSeconds(h) + c.deadlineIn;
        auto classroom = h.open(launch);
        h.joined(*classroom);
        classroom->leaving().onEndTapped();
        // The reference is taken before the click and read again after the dialog has closed, so
        // closing must hide the window and not destroy it.
        ClassroomEndChoiceDialog &dialog = *classroom->endChoice().window();
        dialog.buttonTitled(QStringLiteral("离开一下"))->click();
        // When the dialog asks first, the engine must not have been told to step away yet;
        // otherwise the question would come too late.
        EXPECT_EQ(count(*h.engineCalls, "away"), c.asks ? 0 : 1);
        if (!c.asks) {
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_FALSE(classroom->endChoice().state());
            continue;
        }
        // The same window moves on from the primary choice to the expiry question, with a new
        // title, body and two buttons in place of three.
        EXPECT_EQ(classroom->endChoice().state(), ClassroomEndChoice::State::awayExpiry);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.titleLabel().text(), QStringLiteral("离开后就回不来了"));
        EXPECT_EQ(dialog.titleLabel().palette().color(QPalette::WindowText), QColor::fromRgbF(1.0f, 0.62f, 0.4f, 1));
        EXPECT_TRUE(dialog.bodyLabel().text().startsWith(c.bodyStart)) << dialog.bodyLabel().text().toStdString();
        EXPECT_TRUE(dialog.bodyLabel().text().endsWith(QStringLiteral("课程仍在进行,参会者还在教室里。")));
        EXPECT_EQ(dialog.buttonTitles(), (QStringList {QStringLiteral("留在教室"), QStringLiteral("仍然离开")}));
        // Runs the deletions still queued by deleteLater, which would otherwise wait for an event
        // loop. Widgets given up in the change of buttons are gone before the next lookup and
        // click.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dialog.buttonTitled(QStringLiteral("仍然离开"))->click();
        EXPECT_EQ(count(*h.engineCalls, "away"), 1) << "仍然离开 steps away without a further check";
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(classroom->endChoice().state());
    }
}

// Four of the five ways must cancel: the dialog hides, the state clears, and the engine is told
// neither to step away nor to end. Return is the exception, so that a stray key press cannot pick
// an answer.
TEST(ClassroomEndChoiceTest, EscapeTheCloseCommandAndTheWatchdogCancelWhileReturnDoesNothing)
{
    enum class Way { escapePrimary, escapeAwayExpiry, closeCommand, watchdog, returnKey };
    for (const Way way :
         {Way::escapePrimary, Way::escapeAwayExpiry, Way::closeCommand, Way::watchdog, Way::returnKey}) {
        SCOPED_TRACE(int(way));
        ClassroomHarness h;
        ClassroomLaunch launch = ClassroomHarness::launch(Role::host);
        // 60 s is inside the 120 s limit, so 离开一下 leads to the expiry question that the
        // escapeAwayExpiry case needs. A distant deadline would leave the classroom at once.
        launch.joinDeadline = nowSeconds(h) + 60;
        auto classroom = h.open(launch);
        h.joined(*classroom);
        classroom->leaving().onEndTapped();
        ClassroomEndChoiceDialog &dialog = *classroom->endChoice().window();
        switch (way) {
        case Way::escapePrimary:
            press(dialog, Qt::Key_Escape);
            break;
        case Way::escapeAwayExpiry:
            dialog.buttonTitled(QStringLiteral("离开一下"))->click();
            ASSERT_EQ(classroom->endChoice().state(), ClassroomEndChoice::State::awayExpiry);
            press(dialog, Qt::Key_Escape);
            break;
        case Way::closeCommand: {
            // A new QCloseEvent starts out accepted. Finding it not accepted means the dialog
            // refused the close itself and went through its own cancel path.
            QCloseEvent close;
            QApplication::sendEvent(&dialog, &close);
            EXPECT_FALSE(close.isAccepted());
            break;
        }
        case Way::watchdog:
            // An entrance that left the card invisible: the dialog would swallow every click.
            dialog.cardEffect().setOpacity(0);
            // The watchdog acts 600 ms after the dialog opens. It is still there at 599 ms and
            // gone one millisecond later; the 1 ms steps keep the virtual clock from jumping over
            // that edge.
            h.advance(599ms, 1ms);
            ASSERT_TRUE(dialog.isVisible());
            h.advance(1ms, 1ms);
            break;
        case Way::returnKey:
            press(dialog, Qt::Key_Return);
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(classroom->endChoice().state(), ClassroomEndChoice::State::primary);
            // One second is well past the 600 ms of the watchdog, so this shows that it looks at
            // the card's opacity and does not simply close the dialog after a time.
            h.advance(1s);
            EXPECT_TRUE(dialog.isVisible()) << "a visible card outlives the watchdog";
            // Continues the loop over the ways, not the switch, and so skips the shared checks
            // below, which expect a cancelled dialog.
            continue;
        }
        EXPECT_FALSE(dialog.isVisible());
        // Being hidden is not enough: the dialog covers the whole classroom window and must also
        // stop taking clicks.
        EXPECT_FALSE(dialog.acceptsMouse());
        EXPECT_FALSE(classroom->endChoice().state());
        EXPECT_EQ(count(*h.engineCalls, "away") + count(*h.engineCalls, "end"), 0);
        EXPECT_FALSE(classroom->session().hasLeft);
    }
}

// The class end time: what one host and one participant see at each distance from the end.
TEST(ClassroomClassEndTest, CountdownReminderAndCardFollowTheTimeLeft)
{
    // The rows sit on both sides of each limit. Nothing shows at 601 s; the countdown and reminder
    // start at 600 s and the reminder applies down to 181 s; from 180 s the host gets the card
    // instead. At zero and below, the countdown becomes a fixed text.
    struct Case {
        std::int64_t remaining;
        std::optional<QString> countdown;
        bool reminder;
        bool card; // for the host
        QString body;
    } cases[] = {
        {601, std::nullopt, false, false, {}},
        {600, QStringLiteral("剩余 10:00"), true, false, {}},
        {590, QStringLiteral("剩余 09:50"), true, false, {}},
        {181, QStringLiteral("剩余 03:01"), true, false, {}},
        {180, QStringLiteral("剩余 03:00"), false, true, QStringLiteral("还有 03:00。延时 10 分钟后,结束时间顺延至 ")},
        {0, QStringLiteral("已到下课时间"), false, true, QStringLiteral("已到结束时间,可延时 10 分钟。")},
        {-5, QStringLiteral("已到下课时间"), false, true, QStringLiteral("已到结束时间,可延时 10 分钟。")},
    };
    // A participant sees the same countdown and reminder as the host but no card, so from 180 s
    // down the countdown is all that is left.
    for (const Role role : {Role::host, Role::participant})
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << (role == Role::host ? "host " : "participant ") << c.remaining);
            ClassroomHarness h;
            auto classroom = h.open(role);
            h.joined(*classroom);
            const std::int64_t endAt = nowSeconds(h) + c.remaining;
            classroom->applyClassEndAt(endAt, QStringLiteral("heartbeat"));
            EXPECT_EQ(classroom->classCountdownText(), c.countdown);
            const QString reminder = c.reminder
                                         ? QStringLiteral("课程还剩 ") + MeetingNativeLogic::clockText(c.remaining) +
                                               QStringLiteral("，结束前 3 分钟可延时")
                                         : QString();
            EXPECT_EQ(toastText(*classroom), reminder);
            // The mark stores the end time it was set for, not a plain flag. That is how a later
            // end time can be announced again while a repeated one stays quiet.
            EXPECT_EQ(classroom->classEnd().marks().notifiedFor,
                      c.reminder ? std::optional<std::int64_t>(endAt) : std::nullopt);
            const bool card = c.card && role == Role::host;
            EXPECT_EQ(classroom->classEnd().showing(), card);
            EXPECT_EQ(classroom->classEnd().marks().promptedFor,
                      card ? std::optional<std::int64_t>(endAt) : std::nullopt);
            if (card) {
                ClassroomClassEndCard &window = *classroom->classEnd().window();
                EXPECT_TRUE(window.isVisible());
                EXPECT_TRUE(window.body().text().contains(c.body)) << window.body().text().toStdString();
                EXPECT_TRUE(window.extendButton().isEnabled());
                EXPECT_TRUE(window.laterButton().isEnabled());
                EXPECT_EQ(window.animations().keys(), (QStringList {QStringLiteral("qv.classinfo.dialog.dim"),
                                                                    QStringLiteral("qv.classinfo.dialog.fade"),
                                                                    QStringLiteral("qv.classinfo.dialog.pop")}));
            }
            // One reminder per end time: thirty seconds later nothing new.
            classroom->stage().toast().hide();
            // The toast is read once, after the thirty seconds. In the 601 s case the clock passes
            // the 600 s limit on the way, so this says that no toast is on show at the end, not
            // that none appeared in between.
            h.advance(30s, 1s);
            EXPECT_EQ(toastText(*classroom), QString());
        }
}

// Follows one card through a refusal, a repeated end time, invalid values, a slightly later end
// and a distant one. The steps build on each other's marks and on the clock, so their order
// matters.
TEST(ClassroomClassEndTest, DecliningHoldsForThatEndTimeAndANewEndTimeStartsAgain)
{
    ClassroomHarness h;
    auto classroom = h.open(Role::host);
    h.joined(*classroom);
    const std::int64_t endAt = nowSeconds(h) + 170;
    classroom->applyClassEndAt(endAt, QStringLiteral("heartbeat"));
    ClassroomClassEndCard &card = *classroom->classEnd().window();
    // Escape counts as declining: it closes the card, records the end time as declined and
    // confirms the choice with a toast.
    press(card, Qt::Key_Escape);
    EXPECT_FALSE(card.isVisible());
    EXPECT_EQ(classroom->classEnd().marks().declinedFor, endAt);
    EXPECT_EQ(toastText(*classroom), QStringLiteral("已选择不延时,课程将在 ") + ClassroomClassEnd::wallClock(endAt) +
                                         QStringLiteral(" 自动结束"));
    // 165 s are left afterwards, still inside the 180 s window. The declined mark is what keeps
    // the card away here, not the distance to the end.
    h.advance(5s, 1s);
    EXPECT_FALSE(classroom->classEnd().showing()) << "no second card for the same end time";
    // The same value again changes nothing.
    classroom->applyClassEndAt(endAt, QStringLiteral("heartbeat"));
    EXPECT_EQ(classroom->classEnd().marks().declinedFor, endAt);
    // Zero and negative values are not taken as end times. The session keeps the last valid end,
    // so such a heartbeat cannot clear the countdown or reopen the card.
    classroom->applyClassEndAt(0, QStringLiteral("heartbeat"));
    classroom->applyClassEndAt(-5, QStringLiteral("heartbeat"));
    EXPECT_EQ(classroom->session().classEndAt, endAt);
    // A later end within 180 s resets the marks and shows the card at once.
    classroom->applyClassEndAt(endAt + 5, QStringLiteral("heartbeat"));
    // Five seconds have passed, so the new end is 165 + 5 = 170 s away and falls inside the card
    // window straight away.
    EXPECT_TRUE(classroom->classEnd().showing());
    // The prompt mark alone is set, now for the new end. The earlier refusal is gone, and the
    // reminder is skipped because the time left is already below its range.
    EXPECT_EQ(classroom->classEnd().marks(), (RoomEndReminderPlan::Marks {std::nullopt, endAt + 5, std::nullopt}));
    // Far ahead: the open card closes, nothing else shows.
    classroom->applyClassEndAt(endAt + 3600, QStringLiteral("heartbeat"));
    // 3765 s remain, far above 600, so the card closes and the countdown disappears with it.
    EXPECT_FALSE(classroom->classEnd().showing());
    EXPECT_EQ(classroom->classCountdownText(), std::nullopt);
}

// Shows how the offered end is worked out: ten minutes more, but no later than the cap. With a cap
// 300 s after the end the card offers end + 300; without a cap it offers end + 600. A cap equal to
// the end leaves nothing to gain, so extending is disabled while declining stays possible.
TEST(ClassroomClassEndTest, TheCapAndAutoEndShapeTheCardTexts)
{
    struct Case {
        std::int64_t remaining;
        std::optional<std::int64_t> capAfterEnd; // seconds after the end time
        bool autoEnd;
        bool cardShown;
        // The braces are filled in by the lambda below, because the end time is not known until
        // the harness has a clock.
        QString body;
        QString hint;
        bool laterEnabled, extendEnabled;
    } cases[] = {
        {170, 300, false, true, QStringLiteral("延时 10 分钟后,结束时间顺延至 {cap}。"),
         QStringLiteral("不延时:课程到点后需手动结束。"), true, true},
        {170, 0, true, true, QStringLiteral("。已到最长时长,无法继续延时。"),
         QStringLiteral("已到最长时长,无法继续延时;到点将自动结束。"), true, false},
        {170, std::nullopt, true, true, QStringLiteral("延时 10 分钟后,结束时间顺延至 {end+600}。"),
         QStringLiteral("不延时或不做选择,课程将在 {end} 自动结束。"), true, true},
        {0, std::nullopt, true, false, {}, {}, true, true},
        {0, std::nullopt, false, true, QStringLiteral("已到结束时间,可延时 10 分钟。"),
         QStringLiteral("服务端未开启自动结束,请手动结束课程。"), true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.remaining << " autoEnd " << c.autoEnd);
        ClassroomHarness h;
        auto classroom = h.open(Role::host);
        h.joined(*classroom);
        const std::int64_t endAt = nowSeconds(h) + c.remaining;
        // The flag and the cap are set before the end time, since applyClassEndAt opens the card
        // in the same call and its texts depend on both.
        classroom->session().classEndAutoEnd = c.autoEnd;
        if (c.capAfterEnd)
            classroom->session().classEndMaxAt = endAt + *c.capAfterEnd;
        classroom->applyClassEndAt(endAt, QStringLiteral("heartbeat"));
        // Stops here on a mismatch, as the card is dereferenced below. At 0 s an auto-ending class
        // opens no card, while a class that must be ended by hand still does.
        ASSERT_EQ(classroom->classEnd().showing(), c.cardShown);
        if (!c.cardShown)
            continue;
        // Takes the text by value because QString::replace changes the string in place; the table
        // row stays as written.
        const auto fill = [&](QString text) {
            return text
                .replace(QStringLiteral("{cap}"), ClassroomClassEnd::wallClock(endAt + c.capAfterEnd.value_or(0)))
                .replace(QStringLiteral("{end+600}"), ClassroomClassEnd::wallClock(endAt + 600))
                .replace(QStringLiteral("{end}"), ClassroomClassEnd::wallClock(endAt));
        };
        ClassroomClassEndCard &card = *classroom->classEnd().window();
        // Compares the end of the body, since the time left may come before the part under test.
        EXPECT_TRUE(card.body().text().endsWith(fill(c.body))) << card.body().text().toStdString();
        EXPECT_EQ(card.hint().text(), fill(c.hint));
        EXPECT_EQ(card.laterButton().isEnabled(), c.laterEnabled);
        EXPECT_EQ(card.extendButton().isEnabled(), c.extendEnabled);
    }
}

// Complements the table above: an auto-ending class opens no new card at zero, but a card already
// open stays up and is rewritten. Both buttons are disabled, as the choice is over by then.
TEST(ClassroomClassEndTest, AnOpenCardOfAnAutoEndingClassIsRewrittenAtTheEnd)
{
    ClassroomHarness h;
    auto classroom = h.open(Role::host);
    h.joined(*classroom);
    classroom->session().classEndAutoEnd = true;
    const std::int64_t endAt = nowSeconds(h) + 3;
    classroom->applyClassEndAt(endAt, QStringLiteral("heartbeat"));
    ClassroomClassEndCard &card = *classroom->classEnd().window();
    ASSERT_TRUE(classroom->classEnd().showing());
    // Three one-second steps bring the time left from 3 s to exactly zero.
    h.advance(3s, 1s);
    EXPECT_EQ(card.body().text(), QStringLiteral("已到结束时间,正在结束…"));
    EXPECT_EQ(card.hint().text(), QStringLiteral("不操作也会在几秒内自动结束。"));
    EXPECT_FALSE(card.laterButton().isEnabled());
    EXPECT_FALSE(card.extendButton().isEnabled());
    EXPECT_TRUE(card.isVisible());
}

// Every branch of the extend answer, from a card opened 170 s before the end.
TEST(ClassroomClassEndTest, TheExtendAnswerDecidesTheEndTheToastAndTheCard)
{
    // The table needs absolute times before any harness exists, so the start of the virtual clock
    // is written out here and checked against the harness in each case. The end is then
    // 1'700'000'170, and a ten-minute extension gives 1'700'000'770.
    const std::int64_t start = 1'700'000'000;
    const std::int64_t endAt = start + 170;
    // One row is one server answer. A non-zero code leaves the end alone even if data carries a
    // new one. Most refusals keep the card open for another try, but 30018 and 30023 close it. An
    // empty errorEvent means that no error may be reported.
    struct Case {
        const char *name;
        Reply reply;
        QString toast;
        bool cardStays;
        std::int64_t endAfter;
        std::optional<std::int64_t> maxAfter;
        std::string errorEvent;
    } cases[] = {
        {"accepted", Reply::json(200, {{"code", 0}, {"data", {{"classEndAt", endAt + 600}, {"extendedMinutes", 10}}}}),
         QStringLiteral("已延时 10 分钟,下课时间 ") + ClassroomClassEnd::wallClock(endAt + 600), false, endAt + 600,
         std::nullopt, ""},
        {"capped",
         Reply::json(
             200, {{"code", 0}, {"data", {{"classEndAt", endAt + 300}, {"maxEndAt", endAt + 300}, {"capped", true}}}}),
         QStringLiteral("已延时到 ") + ClassroomClassEnd::wallClock(endAt + 300) +
             QStringLiteral("(已到课程链接有效期上限)"),
         false, endAt + 300, endAt + 300, ""},
        {"by someone else",
         Reply::json(200, {{"code", 0}, {"data", {{"classEndAt", endAt + 600}, {"extended", false}}}}),
         QStringLiteral("已由其他人延时,结束时间 ") + ClassroomClassEnd::wallClock(endAt + 600), false, endAt + 600,
         std::nullopt, ""},
        {"no classEndAt", Reply::json(200, {{"code", 0}, {"data", {{"autoEnd", true}}}}), QString(), false, endAt,
         std::nullopt, ""},
        {"refused with message", Reply::json(200, {{"code", 40001}, {"message", "不允许"}}), QStringLiteral("不允许"),
         true, endAt, std::nullopt, ""},
        {"refused without message", Reply::json(200, {{"code", 40001}}), QStringLiteral("延时失败"), true, endAt,
         std::nullopt, ""},
        {"code 0 without data", Reply::json(200, {{"code", 0}}), QStringLiteral("延时失败"), true, endAt, std::nullopt,
         ""},
        {"refusal carrying data", Reply::json(500, {{"code", 40001}, {"data", {{"classEndAt", endAt + 600}}}}),
         QStringLiteral("延时失败"), true, endAt, std::nullopt, ""},
        {"after the end", Reply::json(200, {{"code", 30018}, {"message", "课程已结束"}}), QStringLiteral("课程已结束"),
         false, endAt, std::nullopt, ""},
        {"at the cap", Reply::json(200, {{"code", 30023}, {"message", "已到上限"}}), QStringLiteral("已到上限"), false,
         endAt, std::nullopt, ""},
        {"empty", Reply::text(200, QByteArray()), QStringLiteral("延长失败,请重试或直接结束课堂"), true, endAt,
         std::nullopt, "ClassExtendError"},
        {"not JSON", Reply::text(200, "<html>"), QStringLiteral("延长失败,请重试或直接结束课堂"), true, endAt,
         std::nullopt, "ClassExtendError"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClassroomHarness h;
        ASSERT_EQ(nowSeconds(h), start);
        // The answer is scripted before the classroom opens, so it is in place when the click
        // sends the request.
        h.server.on("POST", "/api/v1/rooms/extend", c.reply);
        auto classroom = h.open(Role::host);
        h.joined(*classroom);
        classroom->applyClassEndAt(endAt, QStringLiteral("heartbeat"));
        ClassroomClassEndCard &card = *classroom->classEnd().window();
        ASSERT_TRUE(card.isVisible());
        card.extendButton().click();
        // The second click comes before the first answer has been processed, while the extension
        // is still in flight.
        card.extendButton().click();
        // The reply arrives through Qt's event loop, so the wait pumps events. The virtual clock
        // stays where it is, which keeps the time left at 170 s for the checks below.
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            return !classroom->classEnd().extendInFlight();
        }));
        EXPECT_EQ(h.requestsTo("/api/v1/rooms/extend").size(), 1u) << "two quick taps send one request";
        EXPECT_EQ(toastText(*classroom), c.toast);
        EXPECT_EQ(card.isVisible(), c.cardStays);
        EXPECT_EQ(classroom->classEnd().showing(), c.cardStays);
        // The end moves when the answer has code 0 and a classEndAt; in the other rows it must
        // still be the old one.
        EXPECT_EQ(classroom->session().classEndAt, c.endAfter);
        // The cap is stored just in the row whose answer carries maxEndAt, and stays unset in the
        // others.
        EXPECT_EQ(classroom->session().classEndMaxAt, c.maxAfter);
        if (c.errorEvent.empty()) {
            EXPECT_TRUE(h.errors.empty());
        } else {
            ASSERT_EQ(h.errors.size(), 1u);
            EXPECT_EQ(h.errors[0].first, c.errorEvent);
            // An empty body and a body that is not JSON are reported alike, with the same event
            // and the same error text.
            EXPECT_EQ(h.errors[0].second, (Json {{"roomId", "room-1"}, {"error", "空响应"}}));
        }
    }
}

// The answer is a refusal because the request alone matters here. The uid has to be the one given
// at joining, and baseEndAt the end the host was looking at when tapping.
TEST(ClassroomClassEndTest, TheExtendBodyNamesTheSeatTheStepAndTheBaseEnd)
{
    ClassroomHarness h;
    h.server.on("POST", "/api/v1/rooms/extend", Reply::json(200, {{"code", 1}}));
    auto classroom = h.open(Role::host);
    h.joined(*classroom, 77);
    const std::int64_t endAt = nowSeconds(h) + 100;
    classroom->applyClassEndAt(endAt, QStringLiteral("heartbeat"));
    classroom->classEnd().window()->extendButton().click();
    // Waits for the request to reach the server; reading element 0 before that would throw.
    ASSERT_TRUE(h.server.waitForRequests(1));
    const auto request = h.requestsTo("/api/v1/rooms/extend").at(0);
    // Compared as JSON values, so the order of keys is free but a missing or additional field
    // fails.
    EXPECT_EQ(request.jsonBody().value(),
              (Json {{"roomId", "room-1"}, {"uid", 77}, {"sessionId", "s-1"}, {"minutes", 10}, {"baseEndAt", endAt}}));
    EXPECT_EQ(request.header("content-type"), "application/json");
}

// The card follows changes in the number of participants, not the number itself: going from one to
// zero opens it, while starting at zero does not. Someone coming back closes it without any action
// by the host.
TEST(ClassroomParticipantsZeroTest, TheCardComesWhenTheLastStudentLeavesAndGoesWhenOneReturns)
{
    ClassroomHarness h;
    h.server.on("POST", "/api/v1/rooms/end", Reply::json(200, {{"code", 1}}), true);
    auto classroom = h.open(Role::host);
    h.joined(*classroom);
    QuorvaneEngine &engine = *classroom->engine();
    ClassroomParticipantsZero &zero = classroom->participantsZero();
    // A class that starts empty shows nothing.
    EXPECT_FALSE(zero.showing());
    addStudent(*classroom);
    EXPECT_FALSE(zero.showing());
    classroom->engineEvents().onUserLeft(engine, 9, Quorvane::UserLeftReason::quit);
    ASSERT_TRUE(zero.showing()) << "1 → 0";
    // This reference is used again after the card has closed and reopened, down to the last click,
    // so the window must be kept and shown again, not rebuilt.
    ClassroomParticipantsZeroCard &card = *zero.window();
    EXPECT_TRUE(card.isVisible());
    EXPECT_EQ(card.geometry(), classroom->dialogHostFrame());
    EXPECT_EQ(qv::window::windowLevel(*card.windowHandle()), 1002);
    // 0 → 0: nothing new.
    classroom->engineEvents().onUserLeft(engine, 9, Quorvane::UserLeftReason::quit);
    EXPECT_TRUE(zero.showing());
    addStudent(*classroom);
    EXPECT_FALSE(zero.showing()) << "a return closes it";
    EXPECT_FALSE(card.isVisible());
    // Escape is "继续等待": the class goes on.
    classroom->engineEvents().onUserLeft(engine, 9, Quorvane::UserLeftReason::quit);
    ASSERT_TRUE(zero.showing());
    // Choosing to wait closes the card without ending the class. The student then has to join and
    // leave again before the card can come back, as the last part does.
    press(card, Qt::Key_Escape);
    EXPECT_FALSE(zero.showing());
    EXPECT_EQ(count(*h.engineCalls, "end"), 0);
    // "结束课堂" ends without a second question.
    addStudent(*classroom);
    classroom->engineEvents().onUserLeft(engine, 9, Quorvane::UserLeftReason::quit);
    card.endButton().click();
    EXPECT_EQ(count(*h.engineCalls, "end"), 1);
    // The card's own button goes straight to the engine; the end choice dialog must not open on
    // top of it.
    EXPECT_FALSE(classroom->endChoice().state());
    // The end report runs its attempts to the last (refused here) before the harness goes.
    ASSERT_TRUE(waitUntil([&] {
        // Each poll moves the virtual clock by 100 ms so that the report can get on to its next
        // attempt. Without that the error would not arrive and the wait would time out.
        h.advance(100ms);
        return !h.errors.empty();
    }));
    EXPECT_EQ(h.errors[0].first, "EndClassReportError");
}

// The host joins and leaves, so the number of others goes from one to zero just as in the host's
// test. The own role is what keeps the card away.
TEST(ClassroomParticipantsZeroTest, AParticipantNeverSeesIt)
{
    ClassroomHarness h;
    auto classroom = h.open(Role::participant);
    h.joined(*classroom);
    classroom->engineEvents().onUserJoined(*classroom->engine(), {5, QStringLiteral("老师"), Role::host, false});
    classroom->engineEvents().onUserLeft(*classroom->engine(), 5, Quorvane::UserLeftReason::quit);
    EXPECT_FALSE(classroom->participantsZero().showing());
    // Stricter than not showing: for a participant the window is not even created.
    EXPECT_EQ(classroom->participantsZero().window(), nullptr);
}

} // namespace
