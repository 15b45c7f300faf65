// The ratings a student gives on the home view, on a real X server with a window manager, against
// the dev server, with xdotool as the user. From the to-do page: "评价" on the finished lesson opens
// the rating window; the rating reaches the server, the row shows it at once without a reload, and
// again once the page reloads its list. From a class's end: the class's own rating window over a
// fresh home; once the home reloads, the ended class's row shows the rating, and a later launch
// shows it in the side column too. Pictures of the home go to the build tree (home-todo-rating/).
#include "platform/base/HttpClient.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"
#include "tests/tools/RatingWindowDriver.h"
#include "tools/devserver/DemoData.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

using namespace qv::test;
using namespace std::chrono_literals;
using Json = qv::json::Json;

QString shotsDir()
{
    return QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/home-todo-rating");
}

Json keptRatings(const DevServerSession &dev)
{
    qv::HttpClient client;
    const auto kept =
        client.sendBlocking({"GET", QUrl(dev.base + QStringLiteral("/__dev/ratings"))}, std::chrono::seconds(5));
    const auto listing = kept.ok() ? qv::json::parse(kept->body) : qv::Result<Json>(Json());
    return listing.ok() ? (*listing)["data"]["ratings"] : Json();
}

// The lesson lists the server was asked for so far (the lesson entries not counted).
qsizetype listRequests(const DevServerSession &dev)
{
    return dev.server.output().count(QStringLiteral("POST /api/v1/lessons\n"));
}

// The home view as a program (tests/programs/HomeTodoRating.cpp) on the display, signed in as the
// demo student.
class HomeProgram {
public:
    HomeProgram(const XDisplay &display, const DevServerSession &dev, const QString &token, QStringList extra = {})
        : display_(display)
    {
        QProcessEnvironment environment = display.environment(QProcessEnvironment::systemEnvironment());
        environment.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), dev.base);
        environment.insert(QStringLiteral("HOME"), home_.path());
        for (const char *base : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            environment.remove(QString::fromLatin1(base));
        process.emplace(QStringLiteral(QUORVANE_HOME_TODO_RATING),
                        QStringList {QStringLiteral("--token"), token, QStringLiteral("--phone"),
                                     DevServerSession::kStudentPhone, QStringLiteral("--shots"), shotsDir()} +
                            extra,
                        environment);
    }

    std::optional<QRegularExpressionMatch> line(const QString &pattern)
    {
        const auto match = process->waitForLine(QRegularExpression(pattern), 20s);
        EXPECT_TRUE(match) << pattern.toStdString() << "\n" << process->output().toStdString();
        return match;
    }
    // The number of the first rebuild of the page's rows after the `after`-th that shows `rows`
    // ("<lessonId>:<chip>:<buttons>", in order); none when no such rebuild came.
    std::optional<int> rows(const QString &rows, int after = 0)
    {
        const auto match = waitForLastMatch(
            *process, QRegularExpression(QStringLiteral("^rows (\\d+) (.*)$")),
            [&](const QRegularExpressionMatch &m) { return m.captured(1).toInt() > after && m.captured(2) == rows; });
        EXPECT_TRUE(match) << rows.toStdString() << "\n" << process->output().toStdString();
        return match ? std::optional<int>(match->captured(1).toInt()) : std::nullopt;
    }
    // Waits for the page's next report of where its controls are; the window is made active.
    bool placed()
    {
        if (!line(QStringLiteral("^todo placed %1$").arg(placements_)))
            return false;
        ++placements_;
        const QRegularExpression at(QStringLiteral("^todo at (.+) (\\d+) (\\d+)$"));
        for (const QString &text : process->output().split(QLatin1Char('\n')))
            if (const auto m = at.match(text); m.hasMatch())
                points_[m.captured(1)] = QPoint(m.captured(2).toInt(), m.captured(3).toInt());
        if (window_.isEmpty())
            window_ = display_.onlyWindowTitled(QStringLiteral("青岚书苑"), 10s);
        return !window_.isEmpty() && display_
                                         .run(QStringLiteral("xdotool"),
                                              {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window_})
                                         .has_value();
    }
    // A click on a control of the page, at its latest place, as a user makes it.
    void click(const QString &control)
    {
        ASSERT_TRUE(points_.count(control)) << control.toStdString() << "\n" << process->output().toStdString();
        const QPoint p = points_.at(control);
        ASSERT_TRUE(display_.run(QStringLiteral("xdotool"),
                                 {QStringLiteral("mousemove"), QStringLiteral("--window"), window_,
                                  QStringLiteral("--sync"), QString::number(p.x()), QString::number(p.y()),
                                  QStringLiteral("click"), QStringLiteral("1")}));
    }
    void shot(const QString &name)
    {
        ASSERT_TRUE(process->write(QStringLiteral("shot ") + name + u'\n'));
        ASSERT_TRUE(line(QStringLiteral("^shot %1 ok$").arg(name)));
    }

    std::optional<ChildProcess> process;

private:
    const XDisplay &display_;
    QTemporaryDir home_;
    QString window_;
    std::map<QString, QPoint> points_; // the latest report
    int placements_ = 0;
};

// A rating as a user gives it: "非常满意", two tags and, when given, a comment typed in.
void rateVerySatisfied(RatingWindowDriver &rating, HomeProgram &page, const QString &comment)
{
    ASSERT_TRUE(rating.open()) << page.process->output().toStdString();
    rating.click(QStringLiteral("card3"));
    ASSERT_TRUE(page.line(QStringLiteral("^score 3$")));
    ASSERT_TRUE(rating.settled());
    rating.click(QStringLiteral("chip0"));
    ASSERT_TRUE(page.line(QStringLiteral("^tags 认真负责$")));
    ASSERT_TRUE(rating.settled());
    rating.click(QStringLiteral("chip2"));
    ASSERT_TRUE(page.line(QStringLiteral("^tags 会抓重点,认真负责$")));
    ASSERT_TRUE(rating.settled());
    if (!comment.isEmpty()) {
        rating.click(QStringLiteral("editor"));
        rating.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), comment});
        ASSERT_TRUE(rating.settled());
    }
    rating.click(QStringLiteral("submit"));
}

// On a desktop without and with a compositing manager.
class HomeTodoRatingWindowTest : public ::testing::TestWithParam<XDisplay::Compositing> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.running()) << "Xvfb with openbox did not start";
        ASSERT_TRUE(dev.listening()) << dev.server.output().toStdString();
        token = dev.login(DevServerSession::kStudentPhone);
        ASSERT_FALSE(token.isEmpty());
    }

    XDisplay display {QSize(1920, 1080), GetParam()};
    DevServerSession dev;
    QString token;
};

TEST_P(HomeTodoRatingWindowTest, RateOnAFinishedLessonOpensTheWindowAndTheRowShowsTheRating)
{
    const QString lesson = QString::fromLatin1(qv::devserver::demo::kSecondLessonId);
    HomeProgram page(display, dev, token);
    const auto toRate = page.rows(lesson + QStringLiteral(":待评价:1"));
    ASSERT_TRUE(toRate);
    // The side column has its lessons too: no list request is still to come.
    ASSERT_TRUE(page.line(QStringLiteral("^side \\d+ .*第 2 课 · 一次函数\\|待评价 · [^|]*\\|评价")));
    ASSERT_TRUE(page.placed());
    page.shot(QStringLiteral("todo-to-rate"));
    const qsizetype listsBefore = listRequests(dev);
    page.click(QStringLiteral("rate ") + lesson);

    RatingWindowDriver rating(display, *page.process);
    rateVerySatisfied(rating, page, QStringLiteral("good class"));
    const auto rated = page.rows(lesson + QStringLiteral(":非常满意:0"), *toRate);
    ASSERT_TRUE(rated);
    ASSERT_TRUE(page.line(QStringLiteral("^toast 评价已提交$")));
    ASSERT_TRUE(page.line(QStringLiteral("^side \\d+ .*第 2 课 · 一次函数\\|已评价 · [^|]*\\|非常满意")));
    EXPECT_EQ(listRequests(dev), listsBefore) << "the row changed without a reload";
    const Json kept = keptRatings(dev);
    ASSERT_EQ(kept.size(), 1u) << kept.dump();
    EXPECT_EQ(kept[0]["roomId"], qv::devserver::demo::kClassNo);
    EXPECT_EQ(kept[0]["lessonId"], qv::devserver::demo::kSecondLessonId);
    EXPECT_EQ(kept[0]["meetingToken"], qv::json::toStd(token));
    EXPECT_EQ(kept[0]["score"], 3);
    EXPECT_EQ(kept[0]["comment"], "good class");

    // The window closes by itself; the page reloads its list when its tab is chosen again, and
    // the server lists the lesson as rated.
    ASSERT_TRUE(page.line(QStringLiteral("^rating closed$")));
    ASSERT_TRUE(page.placed());
    page.shot(QStringLiteral("todo-rated"));
    page.click(QStringLiteral("tab1"));
    ASSERT_TRUE(page.rows(lesson + QStringLiteral(":非常满意:0"), *rated));
    EXPECT_EQ(listRequests(dev), listsBefore + 1);
    for (const char *picture : {"todo-to-rate", "todo-rated"})
        EXPECT_TRUE(QFileInfo::exists(shotsDir() + QLatin1Char('/') + picture + ".png")) << picture;
}

TEST_P(HomeTodoRatingWindowTest, TheRatingAtAClassEndShowsOnceTheHomeReloadsItsLists)
{
    const QString lesson = QString::fromLatin1(qv::devserver::demo::kClassLessonId);
    const QString finished = QString::fromLatin1(qv::devserver::demo::kSecondLessonId);
    {
        HomeProgram classEnd(display, dev, token,
                             {QStringLiteral("--class"), QString::fromLatin1(qv::devserver::demo::kClassNo)});
        ASSERT_TRUE(classEnd.line(QStringLiteral("^joined$")));
        qv::HttpClient client;
        const auto ended = client.sendBlocking({"POST",
                                                QUrl(dev.base + QStringLiteral("/__dev/classroom/end")),
                                                {{"Content-Type", "application/json"}},
                                                QByteArray(R"({"roomId": "class-987654321"})")},
                                               5s);
        ASSERT_TRUE(ended.ok() && ended->status == 200);
        ASSERT_TRUE(classEnd.process->write(QStringLiteral("end\n")));

        // The fresh home, under the class's rating window, lists the ended class to rate.
        const auto toRate =
            classEnd.rows(lesson + QStringLiteral(":待评价:1 ") + finished + QStringLiteral(":待评价:1"));
        ASSERT_TRUE(toRate);
        RatingWindowDriver rating(display, *classEnd.process);
        rateVerySatisfied(rating, classEnd, QString());
        ASSERT_TRUE(classEnd.line(QStringLiteral("^rating closed$")));
        const Json kept = keptRatings(dev);
        ASSERT_EQ(kept.size(), 1u) << kept.dump();
        EXPECT_EQ(kept[0]["roomId"], "class-987654321") << "the class's own room";
        EXPECT_EQ(kept[0]["lessonId"], qv::devserver::demo::kClassLessonId);
        EXPECT_FALSE(kept[0].contains("meetingToken")) << "a class rates with its device";
        EXPECT_EQ(kept[0]["score"], 3);

        // The class's rating told the home nothing; the page's reload shows it.
        ASSERT_TRUE(classEnd.placed());
        classEnd.click(QStringLiteral("tab1"));
        ASSERT_TRUE(
            classEnd.rows(lesson + QStringLiteral(":非常满意:0 ") + finished + QStringLiteral(":待评价:1"), *toRate));
        ASSERT_TRUE(classEnd.placed());
        classEnd.shot(QStringLiteral("class-end-reloaded"));
    }
    // The next launch loads every list: the side column shows the rating as well.
    HomeProgram next(display, dev, token);
    ASSERT_TRUE(next.rows(lesson + QStringLiteral(":非常满意:0 ") + finished + QStringLiteral(":待评价:1")));
    ASSERT_TRUE(next.line(QStringLiteral("^side \\d+ .*演示课堂:古诗词赏析\\|已评价 · [^|]*\\|非常满意")));
    ASSERT_TRUE(next.placed());
    next.shot(QStringLiteral("class-end-next-launch"));
}

INSTANTIATE_TEST_SUITE_P(Compositing, HomeTodoRatingWindowTest,
                         testing::Values(XDisplay::Compositing::off, XDisplay::Compositing::xcompmgr),
                         [](const auto &info) {
                             return info.param == XDisplay::Compositing::off ? "Opaque" : "Composited";
                         });

} // namespace
