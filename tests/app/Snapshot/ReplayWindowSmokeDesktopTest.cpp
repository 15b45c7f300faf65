// "-replayWindowSmoke" with the real executable on an X display with openbox, in a network
// namespace of its own (the sample media name hosts under ".invalid"; not even a name lookup
// leaves the machine), with and without a number of seconds: the lines in order at their times,
// exit code 0, and the clean exit marked before the last line (no session lock left).
#include "tests/app/AppHome.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/XDisplay.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using namespace std::chrono_literals;

TEST(ReplayWindowSmokeDesktopTest, OpensSeeksClosesAndExitsOnTimeOnTwoScreenSizes)
{
    struct Case {
        QStringList words; // after the flag
        QString seconds;   // as the first line prints it
        std::chrono::milliseconds seekAt, closeAt;
    };
    const Case cases[] {
        {{}, QStringLiteral("3.0"), 800ms, 3000ms},
        {{QStringLiteral("1")}, QStringLiteral("1.0"), 500ms, 1000ms},
        {{QStringLiteral("abc")}, QStringLiteral("3.0"), 800ms, 3000ms},
    };
    for (const QSize screen : {QSize(1920, 1080), QSize(1280, 800)}) {
        XDisplay display(screen);
        ASSERT_TRUE(display.running()) << "Xvfb with openbox did not start";
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.words.join(' ').toStdString() << " on " << screen.width());
            AppHome home;
            QStringList arguments {QStringLiteral("-rn"), QStringLiteral(QUORVANE_APP_BINARY),
                                   QStringLiteral("-replayWindowSmoke")};
            arguments << c.words;
            ChildProcess app(QStringLiteral("unshare"), arguments, display.environment(home.environment()),
                             ChildProcess::Channels::separate);
            ASSERT_TRUE(app.waitForLine(
                QRegularExpression(QStringLiteral("^Quorvane: replay smoke 窗口已打开 tiles=3 timeline=true seconds=") +
                                   QRegularExpression::escape(c.seconds) + QLatin1Char('$'))))
                << app.output().toStdString();
            QElapsedTimer opened;
            opened.start();
            const auto at = [&](const QString &line) {
                EXPECT_TRUE(app.waitForLine(
                    QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(line) + QLatin1Char('$')), 10s))
                    << line.toStdString() << "\n"
                    << app.output().toStdString();
                return std::chrono::milliseconds(opened.elapsed());
            };
            const auto seek = at(QStringLiteral("Quorvane: replay smoke 播放头已挪到 40%(三格各自建播放器)"));
            const auto close = at(QStringLiteral("Quorvane: replay smoke 关闭窗口"));
            const auto done = at(QStringLiteral("Quorvane: replay smoke 退出码 0(窗口/引擎/关窗全程无崩溃)"));
            EXPECT_EQ(app.waitForExit(), 0) << app.output().toStdString();
            // Never early; late only by what a loaded machine may add.
            EXPECT_GE(seek, c.seekAt - 100ms);
            EXPECT_LT(seek, c.seekAt + 2s);
            EXPECT_GE(close, c.closeAt - 100ms);
            EXPECT_LT(close, c.closeAt + 2s);
            EXPECT_GE(done - close, 200ms);
            EXPECT_LT(done - close, 2s);
            EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("data/Quorvane/crash/session.lock"))));
            EXPECT_TRUE(app.output().contains(QStringLiteral("smoke")));
        }
    }
}

} // namespace
