// The to-do page's rating road on a real X server with a window manager, against the dev server,
// signed in as the demo student, with xdotool as the user: "评价" on the finished lesson opens the
// rating window; the submitted rating reaches the server and the row shows it without a reload.
// Pictures of the page before and after go to the build tree (home-todo-rating/).
#include "platform/base/HttpClient.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"
#include "tools/devserver/DemoData.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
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

TEST(HomeTodoRatingWindowTest, RateOnAFinishedLessonOpensTheWindowAndTheRowShowsTheRating)
{
    XDisplay display;
    ASSERT_TRUE(display.running()) << "Xvfb with openbox did not start";
    DevServerSession dev;
    ASSERT_TRUE(dev.listening()) << dev.server.output().toStdString();
    const QString token = dev.login(DevServerSession::kStudentPhone);
    ASSERT_FALSE(token.isEmpty());

    QTemporaryDir home;
    QProcessEnvironment environment = display.environment(QProcessEnvironment::systemEnvironment());
    environment.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), dev.base);
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char *base : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        environment.remove(QString::fromLatin1(base));
    ChildProcess page(QStringLiteral(QUORVANE_HOME_TODO_RATING),
                      {QStringLiteral("--token"), token, QStringLiteral("--phone"), DevServerSession::kStudentPhone,
                       QStringLiteral("--shots"), shotsDir()},
                      environment);
    const auto line = [&](const QString &pattern) {
        const auto match = page.waitForLine(QRegularExpression(pattern), std::chrono::seconds(15));
        EXPECT_TRUE(match) << pattern.toStdString() << "\n" << page.output().toStdString();
        return match;
    };
    const auto click = [&](const QRegularExpressionMatch &at) {
        ASSERT_TRUE(display.run(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QStringLiteral("--sync"), at.captured(1), at.captured(2),
                                 QStringLiteral("click"), QStringLiteral("1")}));
    };
    ASSERT_TRUE(line(QStringLiteral("^row 待评价 1$")));
    const auto rate = line(QStringLiteral("^at rate (\\d+) (\\d+)$"));
    ASSERT_TRUE(rate);
    const auto listRequests = [&] { return dev.server.output().count(QStringLiteral("POST /api/v1/lessons\n")); };
    const qsizetype listsBefore = listRequests();
    click(*rate);

    ASSERT_TRUE(line(QStringLiteral("^rating placed$")));
    for (const char *control : {"card3", "chip0", "chip2", "editor"}) {
        const auto at = line(QStringLiteral("^at %1 (\\d+) (\\d+)$").arg(QLatin1String(control)));
        ASSERT_TRUE(at) << control;
        click(*at);
    }
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                        QStringLiteral("30"), QStringLiteral("good class")}));
    const auto submit = line(QStringLiteral("^at submit (\\d+) (\\d+)$"));
    ASSERT_TRUE(submit);
    click(*submit);

    ASSERT_TRUE(line(QStringLiteral("^row 非常满意 0$")));
    ASSERT_TRUE(line(QStringLiteral("^toast 评价已提交$")));
    EXPECT_EQ(listRequests(), listsBefore) << "the row changed without a reload";
    const Json kept = keptRatings(dev);
    ASSERT_EQ(kept.size(), 1u) << kept.dump();
    EXPECT_EQ(kept[0]["roomId"], qv::devserver::demo::kClassNo);
    EXPECT_EQ(kept[0]["lessonId"], qv::devserver::demo::kSecondLessonId);
    EXPECT_EQ(kept[0]["meetingToken"], qv::json::toStd(token));
    EXPECT_EQ(kept[0]["score"], 3);
    EXPECT_EQ(kept[0]["comment"], "good class");
    for (const char *picture : {"todo-to-rate", "todo-rated"})
        EXPECT_TRUE(QFileInfo::exists(shotsDir() + QLatin1Char('/') + picture + ".png")) << picture;
}

} // namespace
