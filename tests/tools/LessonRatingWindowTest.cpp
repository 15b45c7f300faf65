// The lesson rating window on a real X server with a window manager, against the dev server,
// signed in as the demo student, with xdotool as the user: a rating that reaches the server, then
// one the server refuses, closed with Escape. Pictures of each state go to the build tree for a
// reviewer (lesson-rating/ next to this binary).
#include "platform/base/HttpClient.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/LayoutCheck.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"
#include "tests/tools/RatingWindowDriver.h"
#include "tools/devserver/DemoData.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using Json = qv::json::Json;

// Both the window's default lesson and the value the stored rating is compared with.
const QString kLesson = QString::fromLatin1(qv::devserver::demo::kFirstLessonId);

// The rating window as a program of its own, for one rating.
class RatingWindow {
public:
    // `lesson` and `sku` name the lesson the window rates.
    RatingWindow(const XDisplay &display, const DevServerSession &dev, const QString &token, const QString &name,
                 const QString &lesson = kLesson, const QString &sku = QStringLiteral("第 1 课 · 函数初步"))
    {
        // The display's variables are laid over the system's, then the server address is added, so
        // the program opens on the test's display and talks to this test's dev server.
        QProcessEnvironment environment = display.environment(QProcessEnvironment::systemEnvironment());
        environment.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), dev.base);
        process.emplace(QStringLiteral(QUORVANE_RATING_WINDOW),
                        QStringList {QStringLiteral("--room"), QString::fromLatin1(qv::devserver::demo::kClassNo),
                                     QStringLiteral("--lesson"), lesson, QStringLiteral("--token"), token,
                                     QStringLiteral("--host"), QStringLiteral("王老师"), QStringLiteral("--sku"), sku,
                                     QStringLiteral("--shots"), shotsDir(), QStringLiteral("--prefix"), name},
                        environment);
        // The driver works on the running process, so it is built after it; as the later member it
        // is also destroyed before it.
        driver.emplace(display, *process);
        // A constructor cannot use ASSERT_*, so the result is kept here and each test asserts
        // `ready` before it touches the window.
        ready = driver->open();
    }

    // The program is told to write its pictures here, and the first test looks for them in the
    // same place.
    static QString shotsDir() { return QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/lesson-rating"); }

    bool settled() { return driver->settled(); }
    void click(const QString &control) const { driver->click(control); }
    void xdotool(const QStringList &arguments) const { driver->xdotool(arguments); }
    // Waits for a line of the program's output and hands back its captures. A miss is recorded
    // here with the pattern and the output so far; the caller still has to assert the result to
    // stop the test.
    std::optional<QRegularExpressionMatch> line(const QString &pattern)
    {
        const auto match = process->waitForLine(QRegularExpression(pattern));
        EXPECT_TRUE(match) << pattern.toStdString() << "\n" << process->output().toStdString();
        return match;
    }

    // No findings object means the check gave no answer, an empty list means nothing was found
    // wrong. The ASSERT leaves only this helper, so the calling test goes on after a failure.
    void expectLaidOut(const QString &where)
    {
        const auto findings = LayoutCheck::ask(*process, where);
        ASSERT_TRUE(findings) << process->output().toStdString();
        EXPECT_TRUE(findings->isEmpty()) << findings->join(QLatin1Char('\n')).toStdString();
    }

    std::optional<ChildProcess> process;
    std::optional<RatingWindowDriver> driver;
    bool ready = false;
};

// Returns the ratings themselves rather than their number, so that a test can compare the fields
// the server received.
Json keptRatings(const DevServerSession &dev)
{
    qv::HttpClient client;
    const auto kept =
        client.sendBlocking({"GET", QUrl(dev.base + QStringLiteral("/__dev/ratings"))}, std::chrono::seconds(5));
    const auto listing = kept.ok() ? qv::json::parse(kept->body) : qv::Result<Json>(Json());
    return listing.ok() ? (*listing)["data"]["ratings"] : Json();
}

// Two windows run one after the other against the same server with the same token. The first
// leaves one stored rating, and the second must leave that number as it is.
TEST(LessonRatingWindowTest, AStudentRatesALessonAndSeesARefusalWithTheUsersPointerAndKeys)
{
    XDisplay display;
    ASSERT_TRUE(display.running()) << "Xvfb with openbox did not start";
    DevServerSession dev;
    ASSERT_TRUE(dev.listening()) << dev.server.output().toStdString();
    const QString token = dev.login(DevServerSession::kStudentPhone);
    ASSERT_FALSE(token.isEmpty());

    {
        RatingWindow w(display, dev, token, QString());
        ASSERT_TRUE(w.ready) << w.process->output().toStdString();
        ASSERT_TRUE(w.line(QStringLiteral("^shot .*/editing-no-tag\\.png ok$")));
        w.expectLaidOut(QStringLiteral("rating-editing"));
        // Cards are numbered from 1 and match the score; chips are numbered from 0. Score 1 brings
        // up the negative tags, so the test moves on to card3 before it picks the tags it expects.
        w.click(QStringLiteral("card1"));
        ASSERT_TRUE(w.line(QStringLiteral("^shot .*score-1-negative-tags\\.png ok$")));
        ASSERT_TRUE(w.settled());
        w.expectLaidOut(QStringLiteral("rating-score-1"));
        w.click(QStringLiteral("card3"));
        ASSERT_TRUE(w.line(QStringLiteral("^score 3$")));
        ASSERT_TRUE(w.settled());
        w.click(QStringLiteral("chip0"));
        ASSERT_TRUE(w.line(QStringLiteral("^tags 认真负责$")));
        ASSERT_TRUE(w.settled());
        w.click(QStringLiteral("chip2"));
        // The printed order is not the order of the clicks: chip0 was picked first but is listed
        // second. The stored rating below has them the other way round, so the two expectations
        // must not be aligned with each other.
        ASSERT_TRUE(w.line(QStringLiteral("^tags 会抓重点,认真负责$")));
        ASSERT_TRUE(w.settled());
        // xdotool types into whatever has the focus, so the editor is clicked first. The program's
        // output is not asked about the typed text; settled() is the wait before the submission,
        // and the stored comment shows whether all of it arrived.
        w.click(QStringLiteral("editor"));
        w.xdotool(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("good class")});
        ASSERT_TRUE(w.settled());
        w.click(QStringLiteral("submit"));
        const auto submitted = w.line(QStringLiteral("^event submitted (\\d+)$"));
        ASSERT_TRUE(w.line(QStringLiteral("^footer 评价已提交，感谢反馈$")));
        ASSERT_TRUE(w.line(QStringLiteral("^shot .*submitted\\.png ok$")));
        const auto closed = w.line(QStringLiteral("^closed (\\d+)$"));
        ASSERT_TRUE(submitted && closed);
        // Both numbers are milliseconds printed by the same program, so their difference does not
        // depend on when this test read the lines. With 5000 and 6210 the gap is 1210 and passes;
        // the lower bound leaves 50 ms below the nominal 1200, the upper one leaves room for a
        // slow machine.
        const int gap = closed->captured(1).toInt() - submitted->captured(1).toInt();
        EXPECT_GE(gap, 1150) << "the window closes 1.2 s after success";
        EXPECT_LT(gap, 3000);
        EXPECT_EQ(w.process->waitForExit(), 0);
    }
    const Json kept = keptRatings(dev);
    // Has to stop the test when it fails, since the first element is read next.
    ASSERT_EQ(kept.size(), 1u) << kept.dump();
    const Json &body = kept[0];
    EXPECT_EQ(body["roomId"], qv::devserver::demo::kClassNo);
    EXPECT_EQ(body["lessonId"], qv::json::toStd(kLesson));
    EXPECT_EQ(body["meetingToken"], qv::json::toStd(token));
    EXPECT_FALSE(body.contains("deviceId")) << "a meeting account rates without the device";
    EXPECT_EQ(body["score"], 3);
    EXPECT_EQ(body["tags"], Json::array({"认真负责", "会抓重点"}));
    EXPECT_EQ(body["comment"], "good class");
    EXPECT_EQ(body["hostName"], "王老师");

    qv::HttpClient client;
    // The script answers the next rating call only, so it is set after the first window's rating
    // went through and before the second window submits.
    const auto scripted = client.sendBlocking({"POST",
                                               QUrl(dev.base + QStringLiteral("/__dev/ratings/next")),
                                               {{"Content-Type", "application/json"}},
                                               QByteArray(R"({"code": 30022, "message": "回放身份已失效"})")},
                                              std::chrono::seconds(5));
    ASSERT_TRUE(scripted.ok() && scripted->status == 200);
    {
        // The prefix goes in front of the picture names: this window's "failed" becomes
        // refused-failed.png, while the first window's empty prefix left its names bare.
        RatingWindow w(display, dev, token, QStringLiteral("refused-"));
        ASSERT_TRUE(w.ready) << w.process->output().toStdString();
        // No card is clicked this time: the window accepts a tag and a submission with the score
        // it opens with.
        w.click(QStringLiteral("chip1"));
        ASSERT_TRUE(w.line(QStringLiteral("^tags 因材施教$")));
        ASSERT_TRUE(w.settled());
        w.click(QStringLiteral("submit"));
        const QString refusal = QStringLiteral("登录状态已失效,请重新进入一次教室后再看回放");
        // The refusal goes into the pattern unescaped, which works because the sentence holds no
        // regular expression characters. Another text with a dot or a bracket would need escaping.
        ASSERT_TRUE(w.line(QStringLiteral("^event failed ") + refusal + u'$'));
        ASSERT_TRUE(w.line(QStringLiteral("^footer ") + refusal + u'$'));
        // After a refusal the button offers a retry and the window stays open, unlike after a
        // success, until Escape closes it.
        ASSERT_TRUE(w.line(QStringLiteral("^submit 重试$")));
        ASSERT_TRUE(w.line(QStringLiteral("^shot .*refused-failed\\.png ok$")));
        w.expectLaidOut(QStringLiteral("rating-refused"));
        w.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        ASSERT_TRUE(w.line(QStringLiteral("^closed \\d+$")));
        EXPECT_EQ(w.process->waitForExit(), 0);
    }
    // The one rating is the first window's; neither the refused submission nor the closing added
    // another.
    EXPECT_EQ(keptRatings(dev).size(), 1u) << "Escape sent nothing";
    for (const char *picture : {"editing-no-tag", "score-1-negative-tags", "submitted", "refused-failed"})
        EXPECT_TRUE(QFileInfo::exists(RatingWindow::shotsDir() + QLatin1Char('/') + picture + ".png")) << picture;
}

TEST(LessonRatingWindowLayoutTest, AClassesRatingFitsTheWindowWithoutScrollingOnASmallAndALargeScreen)
{
    // The demo class's own lesson: its header line only just fits the header's width, so a scroll
    // bar that took width would wrap it onto a second line and so need itself.
    for (const QSize screen : {QSize(1280, 800), QSize(1920, 1080)}) {
        SCOPED_TRACE(screen.width());
        // The screen size is given when the display is made, so each size gets a display, a server
        // and a login of its own.
        XDisplay display(screen);
        ASSERT_TRUE(display.running()) << "Xvfb with openbox did not start";
        DevServerSession dev;
        ASSERT_TRUE(dev.listening()) << dev.server.output().toStdString();
        const QString token = dev.login(DevServerSession::kStudentPhone);
        ASSERT_FALSE(token.isEmpty());
        // The width in the prefix keeps the pictures of the two passes apart: class-1280- and
        // class-1920-.
        RatingWindow w(display, dev, token, QStringLiteral("class-%1-").arg(screen.width()),
                       QString::fromLatin1(qv::devserver::demo::kClassLessonId), QStringLiteral("演示课堂:古诗词赏析"));
        ASSERT_TRUE(w.ready) << w.process->output().toStdString();
        // The picture's line shows that the window has been drawn in its first state, before the
        // layout is checked.
        ASSERT_TRUE(w.line(QStringLiteral("^shot .*class-\\d+-editing-no-tag\\.png ok$")));
        w.expectLaidOut(QStringLiteral("rating-class-%1").arg(screen.width()));
        // Nothing is submitted in this test; Escape ends the program before the next size starts.
        w.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        ASSERT_TRUE(w.line(QStringLiteral("^closed \\d+$")));
    }
}

} // namespace
