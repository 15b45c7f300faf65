// Snapshot mode: the real executable, offscreen (at scale 1 and 2) and on an X display with
// openbox, renders each surface it has (the meeting room offline, without joining), logs its line and ends with 0; a
// missing picture ends with 1; a surface this build lacks says so. In-process: the windowed capture's rendering window.
#include "app/Classroom/ClassInfoHudView.h"
#include "app/Shared/Snapshot/UiShotCapture.h"
#include "app/Shared/Style/InClassTokens.h"
#include "platform/window/WindowLevel.h"
#include "tests/app/AppHome.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/StandardErrorTail.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/XDisplay.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;

// A row of the table that expectWritten runs: the words go on the command line after the path, the
// logged lines must equal the before lines followed by the saved line, and the picture must
// measure the size times the scale. Rows are filled by position, so a new field belongs at the
// end, with a default, or the existing rows shift.
struct Written {
    // Also the source of the picture's file name through fileName, so no two rows may hold the
    // same words or the later picture replaces the earlier one.
    QStringList words;       // after the path
    // Joined straight onto the path, so it starts with its own space. It runs to the end of the
    // line because whole lines are compared.
    QString suffix;          // of the saved line, after the path
    // Checked against the picture, not against the size in the suffix. The two can differ:
    // share-videos-bar logs 236x32 and its picture is 236x40, and the meeting-native-room rows log
    // no size at all.
    QSize size;              // in points
    // Empty means that the saved line must be the only result line, so an unexpected extra line
    // fails the row.
    QStringList before = {}; // result lines logged before the saved line
    // Where the picture shows the accent teal, in points; none when (-1, -1).
    QPoint teal = {-1, -1};
};

// Reads the literal as UTF-8, which the expected lines need because several hold Chinese text; a
// Latin-1 conversion would garble it and the comparison with the log would fail.
QString word(const char *text)
{
    return QString::fromUtf8(text);
}

// Lets a row list plain literals in braces. The order is kept, and it matters: the numbers after
// classinfo-hud are read by their position.
QStringList words(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list << word(text);
    return list;
}

// Each row is a separate run of the executable, so rows do not influence each other and their
// order only decides the place in the contact sheet. Rows with several names pin which one wins,
// and rows with odd values pin the fallback: "900", "abc" gives 900x820, because only the
// unreadable height falls back. The countdown rows show 300 seconds as 05:00 and 601 or 700 as
// none.
const Written kWritten[] = {
    {{QStringLiteral("meeting-book-sheet")}, QStringLiteral(" meeting-book-sheet 480x320"), {480, 320}},
    {{QStringLiteral("privacy-consent")}, QStringLiteral(" privacy-consent 520x680"), {520, 680}},
    {words({"host-capsule"}), word(" host-capsule 58x191"), {58, 191}},
    // The bar's own frame is reported; the picture is its backing.
    {words({"share-videos-bar"}), word(" share-videos-bar 236x32"), {236, 40}},
    // The microphone cell is on: teal.
    {words({"classroom-dock"}), word(" classroom-dock 613x96"), {613, 96}, {}, {45, 38}},
    {words({"share-controlbar"}), word(" share-controlbar 573x78"), {573, 78}},
    // The join form, whatever account is stored; sizes on the command line change nothing.
    {words({"900", "600", "meeting-prejoin", "meeting-native-room-chat"}), word(" meeting-prejoin"), {1120, 740}},
    {words({"meeting-share-hud"}), word(" meeting-share-hud 121x29"), {121, 29}},
    {words({"classinfo-hud"}),
     word(" classinfo-hud 164x29 participants=3 zero=false elapsed=754 countdown=无"),
     {164, 29}},
    {words({"classinfo-hud", "0"}),
     word(" classinfo-hud 164x29 participants=0 zero=true elapsed=754 countdown=无"),
     {164, 29}},
    {words({"classinfo-hud", "5", "90", "601"}),
     word(" classinfo-hud 164x29 participants=5 zero=false elapsed=90 countdown=无"),
     {164, 29}},
    {words({"classinfo-hud", "5", "90", "300"}),
     word(" classinfo-hud 257x29 participants=5 zero=false elapsed=90 countdown=剩余 05:00"),
     {257, 29}},
    {words({"classinfo-hud", "5", "90", "0"}),
     word(" classinfo-hud 264x29 participants=5 zero=false elapsed=90 countdown=已到下课时间"),
     {264, 29}},
    // Each value keeps its place: a word falls back alone. Named surfaces come before the stage.
    {words({"classinfo-hud", "word", "90", "stage"}),
     word(" classinfo-hud 164x29 participants=3 zero=false elapsed=90 countdown=无"),
     {164, 29}},
    // Without a count after the name, the first argument after the path is the count.
    {words({"5", "classinfo-hud"}),
     word(" classinfo-hud 164x29 participants=5 zero=false elapsed=754 countdown=无"),
     {164, 29}},
    {words({"1280", "820", "classinfo-hud", "x", "90", "300"}),
     word(" classinfo-hud 286x29 participants=1280 zero=false elapsed=90 countdown=剩余 05:00"),
     {286, 29}},
    {words({"poor-network-banner"}),
     word(" poor-network-banner 427x36 title=网络不佳 detail=音视频可能卡顿，请检查 Wi-Fi 或切换到移动网络"),
     {427, 36}},
    // No class end is injected into a named surface.
    {words({"classend-dialog", "-classEndIn", "300"}), word(" classend-dialog 620x320"), {620, 320}},
    {words({"endchoice-dialog"}), word(" endchoice-dialog 620x320"), {620, 320}},
    {words({"1000", "700", "classroom-panel"}), word(" classroom-panel 1000x700"), {1000, 700}},
    {words({"classroom-panel", "-members"}), word(" classroom-panel 1280x820"), {1280, 820}},
    {words({"host-remote-share"}), word(" host-remote-share 1280x820"), {1280, 820}},
    // No name: the share-stage preview, and its variants.
    {{}, word(" (1280x820 collapsed=true shareFs=false)"), {1280, 820}},
    {words({"900", "abc", "-host"}), word(" (900x820 collapsed=true shareFs=false)"), {900, 820}},
    {words({"900", "600", "stage", "expanded", "share-fullscreen"}),
     word(" (900x600 collapsed=false shareFs=true)"),
     {900, 600}},
    {words({"1280", "820", "-classEndIn", "300"}),
     word(" (1280x820 collapsed=true shareFs=false)"),
     {1280, 820},
     words({"Quorvane: uiShot 顶栏倒计时注入 classEndIn=300s countdown=剩余 05:00"})},
    {words({"1280", "820", "stage", "-classEndIn", "700"}),
     word(" (1280x820 collapsed=true shareFs=false)"),
     {1280, 820},
     words({"Quorvane: uiShot 顶栏倒计时注入 classEndIn=700s countdown=无"})},
    // Without a number after it nothing is injected; an end beyond 64 bits neither.
    {words({"1280", "820", "stage", "-classEndIn", "soon"}),
     word(" (1280x820 collapsed=true shareFs=false)"),
     {1280, 820}},
    {words({"1280", "820", "stage", "-classEndIn", "9223372036854775807"}),
     word(" (1280x820 collapsed=true shareFs=false)"),
     {1280, 820}},
    {{QStringLiteral("app-update-checking")}, QStringLiteral(" app-update-checking 460x226"), {460, 226}},
    {{QStringLiteral("app-update-uptodate")}, QStringLiteral(" app-update-uptodate 460x226"), {460, 226}},
    {{QStringLiteral("app-update")}, QStringLiteral(" app-update 460x360"), {460, 360}},
    {{QStringLiteral("app-update-install")}, QStringLiteral(" app-update-install 460x360"), {460, 360}},
    {{QStringLiteral("app-update-failed")}, QStringLiteral(" app-update-failed 460x226"), {460, 226}},
    {{QStringLiteral("meeting-native-room")}, QStringLiteral(" meeting-native-room"), {1180, 780}},
    {{QStringLiteral("meeting-native-room-chat")}, QStringLiteral(" meeting-native-room"), {1180, 780}},
    {{QStringLiteral("meeting-native-room-share")}, QStringLiteral(" meeting-native-room"), {1180, 780}},
    {{QStringLiteral("meeting-native-room-share-expanded")}, QStringLiteral(" meeting-native-room"), {1180, 780}},
    {{QStringLiteral("meeting-native-room-share-overlay")}, QStringLiteral(" meeting-native-room"), {1180, 780}},
    {{QStringLiteral("meeting-native-room-empty")}, QStringLiteral(" meeting-native-room"), {1180, 780}},
    {{QStringLiteral("meeting-native-room-transcript")}, QStringLiteral(" meeting-native-room"), {1180, 780}},
    {{QStringLiteral("meeting-native-room-subtitle")}, QStringLiteral(" meeting-native-room"), {1180, 780}},
    {{QStringLiteral("meeting-native-room-subtitle-after")}, QStringLiteral(" meeting-native-room"), {1180, 780}},
    {{QStringLiteral("meeting-native-room-danmaku")}, QStringLiteral(" meeting-native-room"), {1180, 780}},
    {{QStringLiteral("meeting-native-room-share-danmaku")}, QStringLiteral(" meeting-native-room"), {1180, 780}},
    {{QStringLiteral("meeting-native-room-avatars")}, QStringLiteral(" meeting-native-room"), {1180, 780}},
    {{QStringLiteral("classinfo-hud"), QStringLiteral("meeting-native-room-avatars")},
     QStringLiteral(" meeting-native-room"),
     {1180, 780}},
    {{QStringLiteral("meeting-native-login")}, QStringLiteral(" meeting-native-login"), {460, 700}},
    // Drawn directly, at the size the bar comes in.
    {{QStringLiteral("meeting-share-bar")}, QStringLiteral(" meeting-share-bar 367x78"), {367, 78}},
    {{QStringLiteral("meeting-native-login"), QStringLiteral("meeting-native-room-chat")},
     QStringLiteral(" meeting-native-room"),
     {1180, 780}},
    // The earlier row of the dispatch order wins, wherever the names stand; sizes do not matter.
    {{QStringLiteral("900"), QStringLiteral("abc"), QStringLiteral("classroom-dock"),
      QStringLiteral("privacy-consent")},
     QStringLiteral(" privacy-consent 520x680"),
     {520, 680}},
    {{QStringLiteral("privacy-consent"), QStringLiteral("meeting-book-sheet")},
     QStringLiteral(" meeting-book-sheet 480x320"),
     {480, 320}},
    {{QStringLiteral("privacy-consent"), QStringLiteral("app-update-install"), QStringLiteral("app-update")},
     QStringLiteral(" app-update 460x360"),
     {460, 360}},
};

// The words {"900", "600", "stage"} would give 900_600_stage.png. The row without words needs a
// name of its own, or its file would be called just ".png".
QString fileName(const Written &shot)
{
    return (shot.words.isEmpty() ? QStringLiteral("share-stage") : shot.words.join(QLatin1Char('_'))) +
           QStringLiteral(".png");
}

// Compares red, green and blue one by one and ignores alpha. With the default slack, an expected
// channel value of 100 accepts 92 to 108, which leaves room for blending and rounding at the
// sampled pixel.
bool nearColour(const QColor &seen, const QColor &expected, int slack = 8)
{
    return std::abs(seen.red() - expected.red()) <= slack && std::abs(seen.green() - expected.green()) <= slack &&
           std::abs(seen.blue() - expected.blue()) <= slack;
}

// One picture of all the pictures, each under its file name, for a reviewer.
void writeContactSheet(const QString &folder, const QStringList &paths)
{
    // Each cell is 560 wide and 584 high, the caption's 24 on top of the picture's square.
    constexpr int kCell = 560, kCaption = 24, kColumns = 4;
    // Rounds up, so that a last row that is not full still gets its space: 5 pictures give (5 + 3)
    // / 4 = 2 rows. An empty list gives 0 rows and so a null image, and the save at the end fails.
    const int rows = int((paths.size() + kColumns - 1) / kColumns);
    QImage sheet(kColumns * kCell, rows * (kCell + kCaption), QImage::Format_RGB32);
    sheet.fill(QColor(0xe5, 0xe7, 0xeb));
    QPainter painter(&sheet);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // Fills the rows from left to right: picture 5 goes to column 1 of row 1, at x 560 and y
        // 584.
        const QRect cell(int(i % kColumns) * kCell, int(i / kColumns) * (kCell + kCaption), kCell, kCell + kCaption);
        // A picture that was not written loads as a null image. Nothing is drawn for it, but the
        // caption still appears, so the gap in the sheet has a name.
        const QImage picture(paths[i]);
        // Leaves a margin of 8 on either side. Small pictures are enlarged as well: one of 58x191
        // becomes 544 high and about 165 wide.
        const QImage fitted = picture.scaled(kCell - 16, kCell - 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(cell.topLeft() + QPoint(8, kCaption), fitted);
        painter.drawText(cell.adjusted(8, 4, -8, 0), Qt::AlignLeft | Qt::AlignTop, QFileInfo(paths[i]).fileName());
    }
    // The painter has to let go of the image before it is saved.
    painter.end();
    EXPECT_TRUE(sheet.save(QDir(folder).filePath(QStringLiteral("contact-sheet.png"))));
}

// Runs the executable once for each row and checks exit code, log lines, picture size and, where
// given, one pixel. The scale only multiplies the expectations, so the caller must pass an
// environment that really renders at that scale. The checks do not stop the loop, so one bad row
// leaves the others tested and the contact sheet is still made.
void expectWritten(const QProcessEnvironment &environment, const QString &folder, int scale)
{
    // The executable does not make missing folders: a path inside one ends with 1, as
    // WithoutAPictureTheProcessEndsWithOne expects.
    QDir().mkpath(folder);
    QStringList paths;
    for (const Written &shot : kWritten) {
        SCOPED_TRACE(shot.words.join(QLatin1Char(' ')).toStdString());
        const QString path = QDir(folder).filePath(fileName(shot));
        // The folder survives between runs. A picture left from an earlier run would satisfy the
        // size check even if this run wrote nothing.
        QFile::remove(path);
        // The channels are kept apart because the result lines are then looked for in standard
        // error alone.
        ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY),
                         QStringList {QStringLiteral("-uiShot"), path} + shot.words, environment,
                         ChildProcess::Channels::separate);
        EXPECT_EQ(app.waitForExit(std::chrono::seconds(30)), 0) << app.output().toStdString();
        // Compares whole lists, so a missing, additional, reordered or changed result line fails.
        // Other lines in the log, without this prefix, are ignored.
        EXPECT_EQ(linesStartingWith(app.standardError(), QStringLiteral("Quorvane: uiShot ")),
                  shot.before + QStringList {QStringLiteral("Quorvane: uiShot saved ") + path + shot.suffix})
            << app.output().toStdString();
        const QImage picture(path);
        // The picture's size is in pixels: 58x191 points at scale 2 must give 116x382. A file that
        // is missing or unreadable has the size 0x0 and fails here.
        EXPECT_EQ(picture.size(), shot.size * scale);
        // A null picture has no pixel to read and has already failed the size check. The point
        // scales with the picture: (45, 38) is looked up at (90, 76) when the scale is 2.
        if (shot.teal != QPoint(-1, -1) && !picture.isNull())
            EXPECT_TRUE(nearColour(picture.pixelColor(shot.teal * scale), InClassTokens::teal()))
                << picture.pixelColor(shot.teal * scale).name().toStdString();
        paths << path;
    }
    writeContactSheet(folder, paths);
}

// Every picture is kept under the build tree for a reviewer.
QString shotFolder(const QString &name)
{
    // Each caller passes a name of its own, so the offscreen, doubled and X display runs do not
    // overwrite each other's pictures. This only builds the path; the caller creates the folder.
    return QDir(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR)).filePath(QStringLiteral("uiShot/") + name);
}

TEST(UiShotTest, OffscreenEachSurfaceIsWrittenAtItsSizeTimesTheScale)
{
    AppHome home;
    expectWritten(home.environment(), shotFolder(QStringLiteral("offscreen")), 1);
    // A copy, so the doubled run differs from the first in the scale factor alone, and the same
    // table with the same sizes in points serves both.
    QProcessEnvironment doubled = home.environment();
    doubled.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    expectWritten(doubled, shotFolder(QStringLiteral("offscreen@2x")), 2);
}

// Runs the same table through a real window system. The display's variables are laid over those of
// the home, and the display object has to live until the last child process has ended.
TEST(UiShotTest, OnAnXDisplayEachSurfaceIsWrittenAtItsSize)
{
    XDisplay display;
    ASSERT_TRUE(display.running()) << "Xvfb with openbox did not start";
    AppHome home;
    expectWritten(display.environment(home.environment()), shotFolder(QStringLiteral("x11")), 1);
}

TEST(UiShotTest, WithoutAPictureTheProcessEndsWithOne)
{
    AppHome home;
    // Nothing here creates the folders missing/dir, so writing the file fails whatever the surface
    // is.
    const QString unwritable = home.filePath(QStringLiteral("missing/dir/shot.png"));
    struct Case {
        QStringList words;
        // A part to be found in standard error, not a whole line. Where it ends in a line break,
        // it also proves that no surface name follows the message.
        QString line;
    };
    // A size of 0 or -5 is readable and is kept, so no bitmap can be made; it does not fall back
    // to the default as the unreadable "abc" does in kWritten. Where several names are given, the
    // message shows which one was chosen, as with replay-list before privacy-consent.
    const Case cases[] = {
        {{QStringLiteral("privacy-consent")}, QStringLiteral("Quorvane: uiShot 写文件失败 ")},
        {{QStringLiteral("app-update-failed")}, QStringLiteral("Quorvane: uiShot 写文件失败 ")},
        {{QStringLiteral("meeting-book-sheet")}, QStringLiteral("Quorvane: uiShot 写文件失败(meeting-book-sheet) ")},
        // The replay names come before the consent window.
        {{QStringLiteral("privacy-consent"), QStringLiteral("replay-list")},
         QStringLiteral("Quorvane: uiShot 写文件失败(replay-list) ")},
        {words({"host-capsule"}), word("Quorvane: uiShot 写文件失败 ")},
        {words({"classroom-dock"}), word("Quorvane: uiShot 写文件失败 ")},
        {words({"meeting-native-room", "meeting-prejoin"}), word("Quorvane: uiShot 写文件失败 ")},
        {words({"classinfo-hud"}), word("Quorvane: uiShot 写文件失败 ")},
        {words({"endchoice-dialog"}), word("Quorvane: uiShot 写文件失败 ")},
        {{QStringLiteral("meeting-native-room")}, QStringLiteral("Quorvane: uiShot 写文件失败 ")},
        {{QStringLiteral("meeting-native-login")}, QStringLiteral("Quorvane: uiShot 写文件失败 ")},
        {{QStringLiteral("meeting-share-bar")}, QStringLiteral("Quorvane: uiShot 写文件失败 ")},
        // A name counts only as a whole argument, compared exactly; none is the share-stage preview.
        {words({"Privacy-consent", "privacy-consent.png", "classroom-dock "}), word("Quorvane: uiShot 写文件失败 ")},
        {{}, word("Quorvane: uiShot 写文件失败 ")},
        // No size, no picture: the bitmap line, with the surface's name where it has one.
        {words({"0", "820"}), word("Quorvane: uiShot 无法创建位图\n")},
        {words({"-5", "300", "stage"}), word("Quorvane: uiShot 无法创建位图\n")},
        {words({"1000", "0", "classroom-panel"}), word("Quorvane: uiShot 无法创建位图(classroom-panel)")},
        {words({"0", "0", "host-remote-share"}), word("Quorvane: uiShot 无法创建位图(host-remote-share)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words.join(QLatin1Char(' ')).toStdString());
        ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY),
                         QStringList {QStringLiteral("-uiShot"), unwritable} + c.words, home.environment(),
                         ChildProcess::Channels::separate);
        EXPECT_EQ(app.waitForExit(std::chrono::seconds(30)), 1) << app.output().toStdString();
        const QString err = app.standardError();
        // The path is unwritable in the cases without a size too, so the exit code cannot tell the
        // two failures apart; only this line can.
        EXPECT_TRUE(err.contains(c.line)) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("uiShot saved"))) << err.toStdString();
        EXPECT_FALSE(QFile::exists(unwritable));
    }
}

// One run of this surface writes two pictures, the second to a path derived from the first. The
// test reads both result lines in their order and compares the size each one reports with the file
// it names.
TEST(UiShotTest, TheAnnotationTrayWritesTheHostThenTheParticipantRow)
{
    AppHome home;
    const QString folder = shotFolder(QStringLiteral("annotation-tray"));
    // Pictures of an earlier run must not stand in for ones that this run fails to write.
    QDir(folder).removeRecursively();
    // Makes a folder that is itself called x.png, and the parent folder with it. A path through it
    // shows that an ending inside a folder's name is left alone.
    QDir().mkpath(folder + QStringLiteral("/x.png"));
    struct Case {
        QString path;
        QString participant;
        bool compact;
    };
    const Case cases[] = {
        {folder + QStringLiteral("/tray.png"), folder + QStringLiteral("/tray-participant.png"), false},
        {folder + QStringLiteral("/compact.png"), folder + QStringLiteral("/compact-participant.png"), true},
        // Only the file name's ending is replaced.
        {folder + QStringLiteral("/x.png/tray.png"), folder + QStringLiteral("/x.png/tray-participant.png"), false},
        // Without one, both rows go to the path; the participant's remains.
        {folder + QStringLiteral("/tray"), folder + QStringLiteral("/tray"), false},
    };
    // Takes the path, the role, the width and the height from a line. The path's part is greedy
    // and the rest is anchored at the end, so a path with spaces in it is still captured whole.
    const QRegularExpression saved(QStringLiteral("^Quorvane: uiShot saved (.+) annotation-tray-(host|participant) "
                                                  "(\\d+)x(\\d+)$"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QStringList arguments {QStringLiteral("-uiShot"), c.path, QStringLiteral("annotation-tray")};
        if (c.compact)
            arguments << QStringLiteral("-trayCompact");
        ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY), arguments, home.environment(),
                         ChildProcess::Channels::separate);
        EXPECT_EQ(app.waitForExit(std::chrono::seconds(30)), 0) << app.output().toStdString();
        const QStringList lines = linesStartingWith(app.standardError(), QStringLiteral("Quorvane: uiShot "));
        // Stops here on any other count, since the loop below indexes both lines.
        ASSERT_EQ(lines.size(), 2) << app.output().toStdString();
        // Only the height is fixed, 42 for the compact tray and 56 otherwise. The width is taken
        // from the log line and must match the picture.
        const int height = c.compact ? 42 : 56;
        QSize participantSize;
        for (int i = 0; i < 2; ++i) {
            const auto match = saved.match(lines[i]);
            ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
            EXPECT_EQ(match.captured(1), i == 0 ? c.path : c.participant);
            EXPECT_EQ(match.captured(2), QLatin1String(i == 0 ? "host" : "participant"));
            EXPECT_EQ(match.captured(4).toInt(), height);
            const QSize size(match.captured(3).toInt(), height);
            // When both rows share one path, the participant's picture has replaced the host's by
            // now, so the host's size can no longer be checked.
            if (i == 0 && c.path != c.participant)
                EXPECT_EQ(QImage(c.path).size(), size);
            // Overwritten on each pass, so after the loop it holds the second line's size, the
            // participant's.
            participantSize = size;
        }
        EXPECT_EQ(QImage(c.participant).size(), participantSize);
    }
}

// The rectangle a diagnostic line gives after `key` ("(x, y, w, h)").
QRectF rectAfter(const QString &text, const QString &key)
{
    // The key is escaped and matched literally, with the opening bracket right after it. Callers
    // put a space before the key so that it cannot match the tail of a longer name. After "
    // view=", the text "(0, 0, 1280, 820)" gives a rectangle of 1280 by 820 at the origin; signs
    // and exponents are accepted.
    const QRegularExpression pattern(QRegularExpression::escape(key) +
                                     QStringLiteral("\\(([-0-9.e]+), ([-0-9.e]+), ([-0-9.e]+), ([-0-9.e]+)\\)"));
    const auto match = pattern.match(text);
    // A missing key gives an empty rectangle, which the caller notices: the view then differs from
    // 1280x820, or the marked picture is empty.
    if (!match.hasMatch())
        return {};
    return {match.captured(1).toDouble(), match.captured(2).toDouble(), match.captured(3).toDouble(),
            match.captured(4).toDouble()};
}

// Checks the log against the pixels: the geometry line says where the picture lies, and the accent
// colour of its marked edge must be found at that very place in the saved file.
TEST(UiShotTest, TheSharePreviewPlacesThePictureAsItsOptionsSayAndMarksIt)
{
    AppHome home;
    const QString folder = shotFolder(QStringLiteral("share-options"));
    QDir().mkpath(folder);
    struct Case {
        QStringList words;
        QStringList logged; // in the geometry line
        bool edgeVisible;   // an edge of the marked picture lies inside the stage
    };
    // An option with too few or unusable values leaves the default: a pan of "10" alone stays at
    // (0.0, 0.0), and an aspect of 0 to 9 stays at 2560 by 1440.
    const Case cases[] = {
        {{}, words({"mode=fit zoom=1.000 src=(2560.0, 1440.0) pan=(0.0, 0.0)", "fullscreen=false"}), true},
        {words({"-shareAspect", "4", "3"}), words({"mode=fit", "src=(4.0, 3.0)"}), true},
        // Unusable values are absent: the defaults stay.
        {words({"-shareAspect", "0", "9", "-shareZoom", "-2", "-sharePan", "10"}),
         words({"mode=fit zoom=1.000 src=(2560.0, 1440.0) pan=(0.0, 0.0)"}), true},
        {words({"-shareMode", "FIT"}), words({"mode=fit"}), true},
        {words({"-shareMode", "fill"}), words({"mode=fill", "src=(2560.0, 1440.0)"}), true},
        // A zoom overrides the mode.
        {words({"-shareMode", "fill", "-shareZoom", "2", "-sharePan", "10", "20"}),
         words({"mode=free zoom=2.000", "pan=(10.0, 20.0)"}), false},
        {words({"share-fullscreen", "-testPattern"}), words({"fullscreen=true", "mode=fit"}), true},
        {words({"expanded", "annotate", "-annotProbe"}), words({"clampH=384.0"}), true},
    };
    QStringList paths;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words.join(QLatin1Char(' ')).toStdString());
        const QString path = QDir(folder).filePath(
            (c.words.isEmpty() ? QStringLiteral("default") : c.words.join(QLatin1Char('_'))) + QStringLiteral(".png"));
        QFile::remove(path);
        paths << path;
        ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY),
                         QStringList {QStringLiteral("-uiShot"), path, QStringLiteral("1280"), QStringLiteral("820")} +
                             c.words,
                         home.environment(), ChildProcess::Channels::separate);
        ASSERT_EQ(app.waitForExit(std::chrono::seconds(30)), 0) << app.output().toStdString();
        // The geometry and controlbar lines are accepted from either stream, so both are joined
        // before the search.
        const QString output = app.standardOutput() + app.standardError();
        const QStringList geometry = linesStartingWith(output, QStringLiteral("QUORVANE_LOG uiShot geometry "));
        ASSERT_EQ(geometry.size(), 1) << output.toStdString();
        for (const QString &part : c.logged)
            EXPECT_TRUE(geometry[0].contains(part)) << geometry[0].toStdString() << "\nwants " << part.toStdString();
        EXPECT_EQ(linesStartingWith(output, QStringLiteral("QUORVANE_LOG uiShot controlbar dock=")).size(), 1);
        const QImage picture(path);
        // Stops on a wrong size, because the checks below use points directly as pixel
        // coordinates, which holds only at 1280x820.
        ASSERT_EQ(picture.size(), QSize(1280, 820));
        // The marker's teal edge where the line says the picture lies: y-up frames, the stage's
        // in the view, the picture's in the stage.
        const auto topLeft = [](const QRectF &yUp, double parentHeight) {
            // Turns a rectangle measured from the parent's bottom into one measured from its top.
            // With a parent 820 high, y 100 and height 600 reach up to 700, so the top lies at 820
            // - 700 = 120.
            return QRectF(yUp.x(), parentHeight - yUp.bottom(), yUp.width(), yUp.height());
        };
        const QRectF view = rectAfter(geometry[0], QStringLiteral(" view="));
        EXPECT_EQ(view, QRectF(0, 0, 1280, 820));
        const QRectF stage = topLeft(rectAfter(geometry[0], QStringLiteral(" stage=")), view.height());
        // Two steps in this order: flip within the stage's height, then move by the stage's corner
        // to get coordinates of the whole view. Flipping with the view's height would misplace the
        // picture whenever the stage is shorter.
        const QRectF marked =
            topLeft(rectAfter(geometry[0], QStringLiteral(" picture=")), stage.height()).translated(stage.topLeft());
        ASSERT_FALSE(marked.isEmpty()) << geometry[0].toStdString();
        // At zoom 2 the edges lie outside the stage and there is no pixel to sample; the log and
        // the size were still checked.
        if (!c.edgeVisible)
            continue;
        // Takes the middle of the left edge if it lies inside the stage, otherwise the middle of
        // the top edge, since a filling picture is cropped on one axis. The half point keeps the
        // sample within the edge: a left of 100 gives 100.5, which rounds to pixel 101, the second
        // of the two.
        const QPointF edge = marked.left() >= stage.left() ? QPointF(marked.left() + 0.5, marked.center().y())
                                                           : QPointF(marked.center().x(), marked.top() + 0.5);
        EXPECT_TRUE(nearColour(picture.pixelColor(edge.toPoint()), InClassTokens::teal()))
            << picture.pixelColor(edge.toPoint()).name().toStdString() << " at " << edge.x() << "," << edge.y();
        // The edge is 2 points wide: further in, the translucent fill.
        const QPointF inside = marked.left() >= stage.left() ? edge + QPointF(4, 0) : edge + QPointF(0, 4);
        // Without this, a picture covered entirely in the accent colour would pass the edge check
        // too.
        EXPECT_FALSE(nearColour(picture.pixelColor(inside.toPoint()), InClassTokens::teal()));
    }
    writeContactSheet(folder, paths);
}

// Records, while it is painted, the window that shows it.
class WindowProbe final : public QWidget {
public:
    using QWidget::QWidget;
    // Becomes null by itself when that window is destroyed, which is how the test learns that the
    // rendering window is gone.
    QPointer<QWidget> shownIn;
    bool wasShown = false;
    // The window's properties are copied while it is being painted, because it no longer exists
    // when the test looks at them.
    Qt::WindowFlags flags;
    bool translucent = false;
    int level = 0;
    QPoint origin;

protected:
    // Draws nothing itself. Each paint overwrites the record, so the values of the last one
    // remain.
    void paintEvent(QPaintEvent *) override
    {
        QWidget *top = window();
        // Without a parent the probe is its own window, and a window that has no native handle yet
        // has no level to read; the handle is dereferenced below.
        if (top == this || !top->windowHandle())
            return;
        shownIn = top;
        wasShown = top->isVisible();
        flags = top->windowFlags();
        translucent = top->testAttribute(Qt::WA_TranslucentBackground);
        level = qv::window::windowLevel(*top->windowHandle());
        origin = top->geometry().topLeft();
    }
};

// The probe records the window during the capture, and the checks afterwards compare that record
// and then the view's own state, which must be as it was before.
TEST(UiShotCaptureTest, TheViewIsShownInAFramelessTranslucentWindowAtLevel1003AndGivenBack)
{
    QWidget owner;
    auto *view = new WindowProbe(&owner);
    // An offset other than the origin, so that a view given back without its old position is
    // noticed.
    view->setGeometry(7, 9, 120, 80);
    view->hide();

    const auto png = UiShotCapture::pngData(*view, 3);
    ASSERT_TRUE(png);
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(*png, "PNG"));
    // The picture is in device pixels: 120x80 points at a ratio of 2 would be 240x160.
    EXPECT_EQ(picture.size(), QSize(120, 80) * view->devicePixelRatioF());

    // If the probe was never painted in a window, the other fields hold only their defaults, so
    // the test stops here.
    ASSERT_TRUE(view->wasShown);
    EXPECT_TRUE(view->flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(view->translucent);
    EXPECT_EQ(view->level, UiShotCapture::kWindowLevel);
    EXPECT_EQ(view->origin, QGuiApplication::primaryScreen()->geometry().topLeft());
    // Back where it was, and no rendering window left on screen.
    EXPECT_EQ(view->parentWidget(), &owner);
    EXPECT_EQ(view->geometry(), QRect(7, 9, 120, 80));
    EXPECT_TRUE(view->isHidden());
    // A pointer never set would be null as well, but the earlier check on wasShown has proved that
    // there was a window.
    EXPECT_TRUE(view->shownIn.isNull());
}

// The share of pixels of two equal-sized pictures that differ by more than a rounding step.
double differing(const QImage &a, const QImage &b)
{
    // Pictures that cannot be compared count as wholly different. Testing one for null is enough,
    // because the sizes are equal at that point.
    if (a.size() != b.size() || a.isNull())
        return 1;
    // Brings both to one format, so that a difference in storage does not count as a difference in
    // colour.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    qsizetype off = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QColor p = x.pixelColor(col, row), q = y.pixelColor(col, row);
            // Adds 0 or 1, so a pixel counts once however many channels differ. Unlike nearColour,
            // this includes alpha.
            off += std::abs(p.red() - q.red()) > 8 || std::abs(p.green() - q.green()) > 8 ||
                   std::abs(p.blue() - q.blue()) > 8 || std::abs(p.alpha() - q.alpha()) > 8;
        }
    return double(off) / double(x.width() * x.height());
}

// Draws one view directly and an equal one through a window, and lets under one pixel in a hundred
// differ. At 164x29 that is at most 47 of 4756 pixels.
TEST(UiShotCaptureTest, TheDirectCaptureOfAViewNeverShownDrawsWhatItsWindowShows)
{
    // A HUD whose count fades through a graphics effect, laid out only once it gets its resize.
    qv::test::VirtualTime time;
    // Two views, because the windowed capture shows the view it is given; the direct one must
    // never have been shown. Both take the same virtual time, so a fade cannot stand at different
    // moments.
    const auto direct = ClassInfoHudView::preview(time, 754, 3, std::nullopt);
    const auto windowed = ClassInfoHudView::preview(time, 754, 3, std::nullopt);
    const std::optional<QImage> drawn = UiShotCapture::render(*direct);
    ASSERT_TRUE(drawn);
    const auto png = UiShotCapture::pngData(*windowed, 1);
    ASSERT_TRUE(png);
    QImage shown;
    ASSERT_TRUE(shown.loadFromData(*png, "PNG"));
    EXPECT_LT(differing(*drawn, shown), 0.01);
}

TEST(UiShotCaptureTest, AViewOfOnePointGivesNoPictureAndItsLine)
{
    // One side too thin, then the other, then both empty: each dimension has to be rejected on its
    // own.
    for (const QSize size : {QSize(1, 300), QSize(300, 1), QSize(0, 0)}) {
        SCOPED_TRACE(size.width());
        QWidget view;
        view.resize(size);
        // Counted before the capture and again at the end. The view has no parent and is included
        // in both counts, so only a window left by the capture would change the number.
        const qsizetype windows = QApplication::topLevelWidgets().size();
        StandardErrorTail tail;
        const QString path = QDir(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR)).filePath(QStringLiteral("thin.png"));
        QFile::remove(path);
        // The capture's result goes straight into the write, which must report the failure through
        // its return value, log exactly one line with the name, and leave no file.
        EXPECT_FALSE(UiShotCapture::writeShot(path, UiShotCapture::pngData(view, 1), QStringLiteral("thin"),
                                              QStringLiteral(" thin")));
        EXPECT_EQ(tail.lines(QStringLiteral("Quorvane: uiShot")),
                  QStringList {QStringLiteral("Quorvane: uiShot PNG 编码失败(thin)")});
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(QApplication::topLevelWidgets().size(), windows) << "no rendering window was made";
    }
}

} // namespace
