// The sixteen replay and home snapshot surfaces with the real executable on an X display with
// openbox, each in a network namespace of its own (nothing may be fetched; the sample media and
// covers name hosts under ".invalid"): the PNG at its size, the saved line, the player
// assertions with the narrow-window flag; the size words, the order of names, and the failing
// bitmap and write. The pictures stay under the build tree for a reviewer.
#include "tests/app/AppHome.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/XDisplay.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;

// The pictures stay in this directory between runs, so each test deletes its target before
// shooting. mkpath also succeeds when the directory is already there.
QString shotDir()
{
    const QString dir = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/ReplayShots");
    QDir().mkpath(dir);
    return dir;
}

// -1 stands for a run without an exit code, so it can match neither the 0 nor the 1 that the
// tables expect.
struct ShotRun {
    int exitCode = -1;
    QStringList lines; // the "Quorvane: " lines of standard error
};

// Runs the executable once through unshare with "-uiShot" and the given words. Each call gets its
// own AppHome, so no state carries over from one surface to the next.
ShotRun shoot(const XDisplay &display, const QStringList &words)
{
    AppHome home;
    // -n gives the process a network namespace of its own, and -r maps the user to root inside a
    // new user namespace, so the test itself needs no root rights.
    QStringList arguments {QStringLiteral("-rn"), QStringLiteral(QUORVANE_APP_BINARY), QStringLiteral("-uiShot")};
    arguments << words;
    ChildProcess app(QStringLiteral("unshare"), arguments, display.environment(home.environment()),
                     ChildProcess::Channels::separate);
    ShotRun run;
    // An app still running after 60 seconds yields no value here and is reported as -1.
    run.exitCode = app.waitForExit(std::chrono::seconds(60)).value_or(-1);
    // Lines from Qt or other libraries lack the prefix and are dropped; without this filter they
    // would break the exact comparison of the whole output.
    for (const QString &line : app.standardError().split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Quorvane: ")))
            run.lines << line;
    return run;
}

// Stops right after "默认=" because the selected tab and the narrow flag differ by surface; player()
// below appends both.
const QString kTabsPassed =
    QStringLiteral("Quorvane: uiShot 断言通过 replay-player tabs=会议纪要/时间轴/逐字稿/课程信息 默认=");
const QString kStagePassed = QStringLiteral("Quorvane: uiShot 断言通过 replay-player 浮窗都在舞台内 / 投屏铺满舞台");

TEST(ReplaySnapshotDesktopTest, EverySurfaceIsWrittenAtItsSizeWithItsAssertions)
{
    XDisplay display;
    ASSERT_TRUE(display.running()) << "Xvfb with openbox did not start";
    struct Case {
        const char *name;
        QSize size;
        QStringList assertions; // the lines before the saved one, in order
    };
    // Builds the two lines a player surface prints, tabs first and stage second. For ("时间轴",
    // false) the first ends in "默认=时间轴 窄窗口=false".
    const auto player = [](const char *selected, bool narrow) {
        return QStringList {kTabsPassed + QString::fromUtf8(selected) + QStringLiteral(" 窄窗口=") +
                                (narrow ? QStringLiteral("true") : QStringLiteral("false")),
                            kStagePassed};
    };
    // Only the 820 wide player expects the narrow flag to be true. The focus surface adds a third
    // line after the two from player(), and the list and home surfaces print nothing before the
    // saved line.
    const Case cases[] {
        {"replay-player", {1320, 860}, player("会议纪要", false)},
        {"replay-player-narrow", {820, 980}, player("会议纪要", true)},
        {"replay-player-timeline", {1320, 860}, player("时间轴", false)},
        {"replay-player-transcript", {1320, 860}, player("逐字稿", false)},
        {"replay-player-info", {1320, 860}, player("课程信息", false)},
        {"replay-player-focus",
         {1320, 860},
         player("会议纪要", false) << QStringLiteral("Quorvane: uiShot 断言通过 replay-player-focus 侧栏已收起=true")},
        {"replay-player-degrade", {1320, 860}, player("时间轴", false)},
        {"replay-player-jump", {1320, 860}, player("会议纪要", false)},
        {"replay-list", {1320, 860}, {}},
        {"replay-home", {1120, 720}, {}},
        {"replay-home-todo", {1120, 720}, {}},
        {"replay-home-error", {1120, 720}, {}},
        {"replay-home-empty", {1120, 720}, {}},
        {"home-todo-toast", {1320, 860}, {}},
        {"home-unified", {1320, 860}, {}},
        {"home-unified-filled", {1320, 860}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        const QString path = shotDir() + QLatin1Char('/') + name + QStringLiteral(".png");
        // A picture left by an earlier run could otherwise pass the size check although this run
        // wrote nothing.
        QFile::remove(path);
        const ShotRun run = shoot(display, {path, name});
        EXPECT_EQ(run.exitCode, 0) << run.lines.join('\n').toStdString();
        QStringList expected = c.assertions;
        // The two-string arg fills %1 and %2 together, then each number takes the lowest marker
        // left, giving for example "1320x860".
        expected << QStringLiteral("Quorvane: uiShot saved %1 %2 %3x%4 appearance=light")
                        .arg(path, name)
                        .arg(c.size.width())
                        .arg(c.size.height());
        // Comparing the joined text catches a missing, extra or reordered line, and a failure
        // shows both texts whole.
        EXPECT_EQ(run.lines.join('\n').toStdString(), expected.join('\n').toStdString());
        const QImage picture(path);
        // An unreadable or absent file loads as a null image, whose size matches no case.
        EXPECT_EQ(picture.size(), c.size);
    }
}

TEST(ReplaySnapshotDesktopTest, SizeWordsNameOrderAndFailingOutputs)
{
    // Narrower than the 1320 point pictures below, so their size cannot come from the screen.
    XDisplay display(QSize(1280, 800));
    ASSERT_TRUE(display.running()) << "Xvfb with openbox did not start";
    const QString dir = shotDir();
    struct Case {
        const char *name;
        QStringList words;
        int exitCode;
        QString lastLine;
        // Without a value, the run must leave no file at the path.
        std::optional<QSize> picture;
    };
    // Words after the path may be sizes or names. "abc" takes the width's place, so 700 still
    // counts as the height; with two names, replay-home wins although it is given second. Nothing
    // can be created under /proc, even by the mapped root, so that write fails.
    const Case cases[] {
        {"a width word that is no number keeps the width, a height word sets the height",
         {dir + "/sized.png", "abc", "700", "replay-player"},
         0,
         QStringLiteral("Quorvane: uiShot saved %1/sized.png replay-player 1320x700 appearance=light").arg(dir),
         QSize(1320, 700)},
        {"exactly 860 wide is not narrow",
         {dir + "/wide860.png", "860", "900", "replay-player-narrow"},
         0,
         QStringLiteral("Quorvane: uiShot saved %1/wide860.png replay-player-narrow 860x900 appearance=light").arg(dir),
         QSize(860, 900)},
        {"the earlier name in the order wins",
         {dir + "/both.png", "home-unified", "replay-home"},
         0,
         QStringLiteral("Quorvane: uiShot saved %1/both.png replay-home 1120x720 appearance=light").arg(dir),
         QSize(1120, 720)},
        {"a zero width makes no bitmap",
         {dir + "/zero.png", "0", "replay-list"},
         1,
         QStringLiteral("Quorvane: uiShot 无法创建位图(replay-list)"),
         std::nullopt},
        {"an unwritable path",
         {QStringLiteral("/proc/replay.png"), "replay-home-empty"},
         1,
         QStringLiteral("Quorvane: uiShot 写文件失败(replay-home-empty) "),
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(c.words.first());
        const ShotRun run = shoot(display, c.words);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.lines.join('\n').toStdString();
        // last() must not be called on an empty list, so a silent run ends the test here.
        ASSERT_FALSE(run.lines.isEmpty());
        // Only the beginning is compared because the write failure line may continue after its
        // trailing space.
        EXPECT_TRUE(run.lines.last().startsWith(c.lastLine)) << run.lines.join('\n').toStdString();
        if (c.picture)
            EXPECT_EQ(QImage(c.words.first()).size(), *c.picture);
        else
            EXPECT_FALSE(QFile::exists(c.words.first()));
    }
    // A word that only begins like a name is none of them: the request names no surface, which
    // makes it the share stage's preview.
    const ShotRun partial = shoot(display, {dir + "/partial.png", "replay-play"});
    ASSERT_FALSE(partial.lines.isEmpty());
    // The share stage's saved line puts the size in parentheses and names no surface, which tells
    // it apart from the replay lines above.
    EXPECT_TRUE(partial.lines.last().startsWith(QStringLiteral("Quorvane: uiShot saved ") + dir +
                                                QStringLiteral("/partial.png (1280x820 collapsed=")))
        << partial.lines.join('\n').toStdString();
}

} // namespace
