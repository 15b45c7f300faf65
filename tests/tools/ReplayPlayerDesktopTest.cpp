// The native replay player's window on a real X server with a window manager, playing numbered
// clips from the dev server, with xdotool as the user: every tile shows its picture, a rail, a
// click on the progress track and a transcript line move every tile to their moment, a camera
// dragged past the stage's edge stays 4 pt inside, focus mode fills the screen until Esc, the
// copy button puts the share text on the clipboard, and closing leaves no player open.
#include "app/Shared/Cards/ReplayCardTexts.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/LayoutCheck.h"
#include "tests/fixtures/NumberedClips.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

using namespace qv::test;

constexpr std::int64_t kOffsets[3] = {0, 1000, 2000};

class ReplayPlayerWindowProgram {
public:
    ReplayPlayerWindowProgram(const XDisplay &display, const QString &mediaBase, const QString &home,
                              const QString &shots = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/replay-player"))
        : display_(display)
    {
        QProcessEnvironment environment = display.environment(QProcessEnvironment::systemEnvironment());
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            environment.insert(QString::fromLatin1(name), home);
        // No sound server: the clips are silent and the player falls back to no output.
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + home + QStringLiteral("/none"));
        process.emplace(QStringLiteral(QUORVANE_REPLAY_PLAYER), QStringList {mediaBase, shots}, environment);
        if (!settled())
            return;
        QStringList windows;
        waitUntil([&] { return (windows = display.windowsTitled(QStringLiteral("数字时钟课"))).size() == 1; });
        if (windows.size() != 1)
            return;
        window = windows.first();
        ready = xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    }

    // Waits for the program's next report of where its controls are.
    bool settled()
    {
        if (!process->waitForLine(QRegularExpression(QStringLiteral("^placed %1$").arg(placements_)),
                                  std::chrono::seconds(30)))
            return false;
        ++placements_;
        points_.clear();
        const QStringList lines = process->output().split(QLatin1Char('\n'));
        const QRegularExpression at(QStringLiteral("^at (\\S+) (-?\\d+) (-?\\d+)$"));
        const QRegularExpression pip(QStringLiteral("^pip host (-?\\d+) (-?\\d+) (\\d+) (\\d+) in (\\d+) (\\d+)$"));
        for (const QString &line : lines) {
            if (const auto m = at.match(line); m.hasMatch())
                points_[m.captured(1)] = QPoint(m.captured(2).toInt(), m.captured(3).toInt());
            if (const auto m = pip.match(line); m.hasMatch()) {
                host =
                    QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
                stage = QSize(m.captured(5).toInt(), m.captured(6).toInt());
            }
            if (line.startsWith(QStringLiteral("issues ")))
                issues = line;
        }
        return true;
    }
    QPoint point(const QString &control) const
    {
        const auto found = points_.find(control);
        EXPECT_NE(found, points_.end()) << control.toStdString() << "\n" << process->output().toStdString();
        return found == points_.end() ? QPoint() : found->second;
    }
    // Moves the pointer to a point of the window's content.
    bool moveTo(QPoint p) const
    {
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("--sync"),
                        QString::number(p.x()), QString::number(p.y())});
    }
    bool click(const QString &control) const
    {
        return moveTo(point(control)) && xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }
    bool xdotool(const QStringList &arguments) const
    {
        return display_.run(QStringLiteral("xdotool"), arguments).has_value();
    }
    // All output so far; the program's pipe is read only while its lines are waited for.
    QString output()
    {
        process->waitForLine(QRegularExpression(QStringLiteral("(?!)")), std::chrono::milliseconds(0));
        return process->output();
    }
    // The first line after `from` characters of output that matches `pattern`.
    std::optional<QRegularExpressionMatch> lineAfter(qsizetype from, const QString &pattern,
                                                     std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        const QRegularExpression expression(pattern);
        std::optional<QRegularExpressionMatch> found;
        waitUntil(
            [&] {
                for (const QString &line : output().mid(from).split(QLatin1Char('\n'))) {
                    if (const auto m = expression.match(line); m.hasMatch()) {
                        found = m;
                        return true;
                    }
                }
                return false;
            },
            timeout);
        return found;
    }
    // The first "frames" report after `from` characters of output that `accept` takes: the
    // position, then the frame each tile shows.
    std::optional<std::vector<std::int64_t>>
    frames(qsizetype from, const std::function<bool(const std::vector<std::int64_t> &)> &accept)
    {
        std::optional<std::vector<std::int64_t>> found;
        waitUntil(
            [&] {
                for (const QString &line : output().mid(from).split(QLatin1Char('\n'))) {
                    const QStringList parts = line.split(QLatin1Char(' '));
                    if (parts.size() != 5 || parts[0] != QLatin1String("frames"))
                        continue;
                    std::vector<std::int64_t> values;
                    for (int i = 1; i < 5; ++i)
                        values.push_back(parts[i].toLongLong());
                    if (accept(values)) {
                        found = values;
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(20));
        return found;
    }

    std::optional<ChildProcess> process;
    QString window;
    bool ready = false;
    QRect host;
    QSize stage;
    QString issues;

private:
    const XDisplay &display_;
    std::map<QString, QPoint> points_;
    int placements_ = 0;
};

// Whether every tile shows the picture its clip has at `position`, within `slack` pictures.
bool showsPosition(const std::vector<std::int64_t> &f, int slack)
{
    for (int i = 0; i < 3; ++i) {
        if (std::abs(f[1 + i] - clipFrameAt(f[0] - kOffsets[i])) > slack)
            return false;
    }
    return true;
}

class ReplayPlayerDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        media = new QTemporaryDir;
        ASSERT_TRUE(makeNumberedClip(media->filePath(QStringLiteral("screen.mp4")), 12));
        for (const char *copy : {"host.mp4", "participant.mp4"})
            ASSERT_TRUE(
                QFile::copy(media->filePath(QStringLiteral("screen.mp4")), media->filePath(QLatin1String(copy))));
        dev = new DevServerSession({QStringLiteral("--replay-media"), media->path()});
    }
    static void TearDownTestSuite()
    {
        delete dev;
        delete media;
    }

    static inline QTemporaryDir *media = nullptr;
    static inline DevServerSession *dev = nullptr;
};

TEST_F(ReplayPlayerDesktopTest, theWindowPlaysEveryTileAndFollowsRailsTranscriptDragFocusCopyAndClose)
{
    ASSERT_TRUE(dev->listening());
    XDisplay display(QSize(1600, 1000));
    ASSERT_TRUE(display.running()) << "Xvfb with openbox did not start";
    QTemporaryDir home;
    ReplayPlayerWindowProgram player(display, dev->base + QStringLiteral("/__dev/replay/media/"), home.path());
    ASSERT_TRUE(player.ready) << player.process->output().toStdString();
    EXPECT_EQ(player.issues, QStringLiteral("issues none"));
    const auto expectLaidOut = [&](const QString &where) {
        const auto findings = LayoutCheck::ask(*player.process, where);
        ASSERT_TRUE(findings) << player.process->output().toStdString();
        EXPECT_TRUE(findings->isEmpty()) << findings->join(QLatin1Char('\n')).toStdString();
    };
    expectLaidOut(QStringLiteral("replay-minutes"));
    const std::optional<QRect> opened = display.frameGeometry(player.window);
    ASSERT_TRUE(opened);

    // Paused once every tile shows a picture of its clip.
    ASSERT_TRUE(player.frames(0, [](const auto &) { return true; })) << player.output().toStdString();
    // The minutes, longer than their pane, show their first line whole at the top.
    const auto top = player.lineAfter(0, QStringLiteral("^minutes-top (-?\\d+) scroll (\\d+)$"));
    ASSERT_TRUE(top) << player.output().toStdString();
    EXPECT_GE(top->captured(1).toInt(), 0);
    EXPECT_EQ(top->captured(2).toInt(), 0);

    // Each rail's label ends a few points before its track begins: nothing is drawn over it.
    ASSERT_TRUE(player.click(QStringLiteral("tab-timeline")));
    ASSERT_TRUE(player.settled());
    expectLaidOut(QStringLiteral("replay-timeline"));
    const QImage timeline(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/replay-player/desktop-timeline.png"));
    ASSERT_FALSE(timeline.isNull());
    const QPoint rails = player.point(QStringLiteral("rails"));
    const auto blank = [&](int x, int y) {
        const QColor c = timeline.pixelColor(x, y);
        return c.red() >= 250 && c.green() >= 250 && c.blue() >= 250;
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int railTop = rails.y() + 2 + 35 * i;
        // From inside the track leftwards along its middle to its left edge, then the label's ink.
        int trackStart = rails.x() + 200;
        while (trackStart > rails.x() && !blank(trackStart - 1, railTop + 14))
            --trackStart;
        int inkEnd = -1;
        for (int x = rails.x(); x < trackStart - 1; ++x) {
            for (int y = railTop + 6; y < railTop + 24; ++y) {
                if (!blank(x, y))
                    inkEnd = x;
            }
        }
        EXPECT_GT(inkEnd, rails.x() + 40) << "a label of four or five characters";
        EXPECT_GE(trackStart - inkEnd, 4);
    }

    // A press on the first rail at 6 s moves every tile there, still paused.
    qsizetype mark = player.output().size();
    ASSERT_TRUE(player.click(QStringLiteral("rail-6000")));
    // The position moves at once; each tile's picture follows when its seek has landed.
    const auto railed =
        player.frames(mark, [](const auto &f) { return std::abs(f[0] - 6000) < 60 && showsPosition(f, 0); });
    ASSERT_TRUE(railed) << player.process->output().toStdString();

    // A click on the progress track moves every tile to its 3 s.
    mark = player.output().size();
    ASSERT_TRUE(player.click(QStringLiteral("track-3000")));
    const auto tracked =
        player.frames(mark, [](const auto &f) { return std::abs(f[0] - 3000) < 100 && showsPosition(f, 0); });
    ASSERT_TRUE(tracked) << player.process->output().toStdString();

    // A transcript line seeks to its 9 s and plays from there.
    ASSERT_TRUE(player.click(QStringLiteral("tab-transcript")));
    ASSERT_TRUE(player.settled());
    expectLaidOut(QStringLiteral("replay-transcript"));
    mark = player.output().size();
    ASSERT_TRUE(player.click(QStringLiteral("line-0")));
    const auto spoken =
        player.frames(mark, [](const auto &f) { return f[0] >= 9100 && f[0] < 11000 && showsPosition(f, 2); });
    ASSERT_TRUE(spoken) << player.process->output().toStdString();

    // The host camera dragged past the stage's top-left corner stops 4 pt inside it, and stays
    // there across the refreshes of playback and a change of tab.
    const QPoint grip = player.point(QStringLiteral("pip-host"));
    ASSERT_TRUE(player.moveTo(grip));
    ASSERT_TRUE(player.xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    ASSERT_TRUE(player.moveTo(grip - QPoint(200, 50)));
    // The screen's corner lies above and left of the stage.
    ASSERT_TRUE(player.xdotool(
        {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("0"), QStringLiteral("0")}));
    ASSERT_TRUE(player.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    ASSERT_TRUE(
        waitUntil([&] { return player.settled() && player.host.topLeft() == QPoint(4, 4); }, std::chrono::seconds(10)))
        << player.process->output().toStdString();
    ASSERT_TRUE(player.click(QStringLiteral("tab-info")));
    ASSERT_TRUE(player.settled());
    mark = player.output().size();
    ASSERT_TRUE(player.frames(mark, [](const auto &) { return true; }));
    EXPECT_EQ(player.host.topLeft(), QPoint(4, 4));
    EXPECT_EQ(player.issues, QStringLiteral("issues none"));

    // Focus mode: the window covers the screen; Esc gives the frame back.
    mark = player.output().size();
    ASSERT_TRUE(player.click(QStringLiteral("focus")));
    ASSERT_TRUE(player.lineAfter(mark, QStringLiteral("^focus on$")));
    // The frame, decorations included, is as large as the screen (the position xdotool reports
    // carries the decorations' offset, so the size is what tells).
    EXPECT_TRUE(waitUntil([&] { return display.frameGeometry(player.window)->size() == QSize(1600, 1000); }));
    ASSERT_TRUE(player.settled());
    EXPECT_EQ(player.stage, display.contentGeometry(player.window)->size()) << "the stage alone fills the window";
    EXPECT_EQ(player.issues, QStringLiteral("issues none"));
    mark = player.output().size();
    ASSERT_TRUE(player.xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(player.lineAfter(mark, QStringLiteral("^focus off$")));
    EXPECT_TRUE(waitUntil([&] { return display.frameGeometry(player.window) == opened; }))
        << display.frameGeometry(player.window).value_or(QRect()).x();
    ASSERT_TRUE(player.settled());

    // Copy: the share text is on the clipboard for any other program, the title says so and
    // comes back after 1.8 s.
    mark = player.output().size();
    ASSERT_TRUE(player.click(QStringLiteral("copy")));
    ASSERT_TRUE(player.lineAfter(mark, QStringLiteral("^copy-title 已复制$")));
    const auto pasted = display.run(QStringLiteral("xclip"),
                                    {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    ASSERT_TRUE(pasted);
    EXPECT_EQ(*pasted, ReplayShareLogic::shareText(QStringLiteral("数字时钟课"),
                                                   QStringLiteral("https://replay.example/r-clips"))
                           ->trimmed());
    ASSERT_TRUE(player.lineAfter(mark, QStringLiteral("^copy-title 复制回放地址$"), std::chrono::seconds(5)));

    // Closing disposes the engine: no player stays open, and the program ends.
    ASSERT_TRUE(player.click(QStringLiteral("close")));
    EXPECT_EQ(player.process->waitForExit(), 0);
    EXPECT_TRUE(player.process->output().contains(QStringLiteral("\nclosed players 0\n")))
        << player.process->output().toStdString();
    EXPECT_FALSE(player.process->output().contains(QStringLiteral("report ")))
        << player.process->output().toStdString();
}

TEST_F(ReplayPlayerDesktopTest, aCameraWhoseClipIsGoneSaysWhyInChineseAndLogsTheLibrarysWords)
{
    // The participant's clip is not served: its load ends in a 404.
    QTemporaryDir partial;
    for (const char *name : {"screen.mp4", "host.mp4"})
        ASSERT_TRUE(QFile::copy(media->filePath(QLatin1String(name)), partial.filePath(QLatin1String(name))));
    DevServerSession server({QStringLiteral("--replay-media"), partial.path()});
    ASSERT_TRUE(server.listening());
    // On both common screens, laid out with the placeholder in its tile.
    for (const QSize screen : {QSize(1280, 800), QSize(1920, 1080)}) {
        const QString size = QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
        SCOPED_TRACE(size.toStdString());
        XDisplay display(screen);
        ASSERT_TRUE(display.running()) << "Xvfb with openbox did not start";
        QTemporaryDir home;
        ReplayPlayerWindowProgram player(display, server.base + QStringLiteral("/__dev/replay/media/"), home.path(),
                                         QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/replay-player-gone-") + size);
        ASSERT_TRUE(player.ready) << player.process->output().toStdString();
        const QString output = player.output();
        const QStringList lines = output.split(QLatin1Char('\n'));
        EXPECT_TRUE(lines.contains(QStringLiteral("placeholder participant 这一路暂时放不出来:录像文件找不到了")))
            << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("placeholder screen"))) << output.toStdString();
        EXPECT_TRUE(lines.contains(
            QStringLiteral("log replay: 这一路放不出来 role=participant 原因=Server returned 404 Not Found")))
            << output.toStdString();
        EXPECT_TRUE(
            lines.contains(QStringLiteral("report 回放画面放不出来(role=participant): Server returned 404 Not Found")))
            << output.toStdString();
        EXPECT_EQ(player.issues, QStringLiteral("issues none"));
        const auto findings = LayoutCheck::ask(*player.process, QStringLiteral("replay-gone-") + size);
        ASSERT_TRUE(findings) << player.process->output().toStdString();
        EXPECT_TRUE(findings->isEmpty()) << findings->join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(player.click(QStringLiteral("close")));
        EXPECT_EQ(player.process->waitForExit(), 0);
    }
}

} // namespace
