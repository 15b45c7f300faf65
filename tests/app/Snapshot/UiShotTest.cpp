// Snapshot mode: the real executable, offscreen (at scale 1 and 2) and on an X display with
// openbox, renders each surface it has (the meeting room offline, without joining), logs its line and ends with 0; a
// missing picture ends with 1; a surface this build lacks says so. In-process: the windowed capture's rendering window.
#include "app/Snapshot/UiShotCapture.h"
#include "platform/window/WindowLevel.h"
#include "tests/app/AppHome.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/StandardErrorTail.h"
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

struct Written {
    QStringList words; // after the path
    QString suffix;    // of the saved line, after the path
    QSize size;        // in points
};

const Written kWritten[] = {
    {{QStringLiteral("meeting-book-sheet")}, QStringLiteral(" meeting-book-sheet 480x320"), {480, 320}},
    {{QStringLiteral("privacy-consent")}, QStringLiteral(" privacy-consent 520x680"), {520, 680}},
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

QString fileName(const Written &shot)
{
    return shot.words.join(QLatin1Char('_')) + QStringLiteral(".png");
}

// One picture of all the pictures, each under its file name, for a reviewer.
void writeContactSheet(const QString &folder, const QStringList &paths)
{
    constexpr int kCell = 560, kCaption = 24, kColumns = 4;
    const int rows = int((paths.size() + kColumns - 1) / kColumns);
    QImage sheet(kColumns * kCell, rows * (kCell + kCaption), QImage::Format_RGB32);
    sheet.fill(QColor(0xe5, 0xe7, 0xeb));
    QPainter painter(&sheet);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QRect cell(int(i % kColumns) * kCell, int(i / kColumns) * (kCell + kCaption), kCell, kCell + kCaption);
        const QImage picture(paths[i]);
        const QImage fitted = picture.scaled(kCell - 16, kCell - 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(cell.topLeft() + QPoint(8, kCaption), fitted);
        painter.drawText(cell.adjusted(8, 4, -8, 0), Qt::AlignLeft | Qt::AlignTop, QFileInfo(paths[i]).fileName());
    }
    painter.end();
    EXPECT_TRUE(sheet.save(QDir(folder).filePath(QStringLiteral("contact-sheet.png"))));
}

void expectWritten(const QProcessEnvironment &environment, const QString &folder, int scale)
{
    QDir().mkpath(folder);
    QStringList paths;
    for (const Written &shot : kWritten) {
        SCOPED_TRACE(shot.words.join(QLatin1Char(' ')).toStdString());
        const QString path = QDir(folder).filePath(fileName(shot));
        QFile::remove(path);
        ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY),
                         QStringList {QStringLiteral("-uiShot"), path} + shot.words, environment,
                         ChildProcess::Channels::separate);
        EXPECT_EQ(app.waitForExit(std::chrono::seconds(30)), 0) << app.output().toStdString();
        EXPECT_EQ(linesStartingWith(app.standardError(), QStringLiteral("Quorvane: uiShot ")),
                  QStringList {QStringLiteral("Quorvane: uiShot saved ") + path + shot.suffix})
            << app.output().toStdString();
        EXPECT_EQ(QImage(path).size(), shot.size * scale);
        paths << path;
    }
    writeContactSheet(folder, paths);
}

// Every picture is kept under the build tree for a reviewer.
QString shotFolder(const QString &name)
{
    return QDir(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR)).filePath(QStringLiteral("uiShot/") + name);
}

TEST(UiShotTest, OffscreenEachSurfaceIsWrittenAtItsSizeTimesTheScale)
{
    AppHome home;
    expectWritten(home.environment(), shotFolder(QStringLiteral("offscreen")), 1);
    QProcessEnvironment doubled = home.environment();
    doubled.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    expectWritten(doubled, shotFolder(QStringLiteral("offscreen@2x")), 2);
}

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
    const QString unwritable = home.filePath(QStringLiteral("missing/dir/shot.png"));
    const QString unbuilt = QStringLiteral(" 未运行:本构建尚无");
    const QString request = QStringLiteral("Quorvane: -uiShot(path=") + unwritable +
                            QStringLiteral(" width=1280.0 height=820.0)") + unbuilt;
    struct Case {
        QStringList words;
        QString line;
    };
    const Case cases[] = {
        {{QStringLiteral("privacy-consent")}, QStringLiteral("Quorvane: uiShot 写文件失败 ")},
        {{QStringLiteral("app-update-failed")}, QStringLiteral("Quorvane: uiShot 写文件失败 ")},
        {{QStringLiteral("meeting-book-sheet")}, QStringLiteral("Quorvane: uiShot 写文件失败(meeting-book-sheet) ")},
        // The replay names come before the consent window.
        {{QStringLiteral("privacy-consent"), QStringLiteral("replay-list")},
         QStringLiteral("Quorvane: uiShot 写文件失败(replay-list) ")},
        // Surfaces this build lacks.
        {{QStringLiteral("host-capsule")}, request + QStringLiteral("自检与快照模块,退出码 1")},
        {{QStringLiteral("meeting-native-room"), QStringLiteral("meeting-prejoin")},
         request + QStringLiteral("自检与快照模块,退出码 1")},
        {{QStringLiteral("meeting-native-room")}, QStringLiteral("Quorvane: uiShot 写文件失败 ")},
        {{QStringLiteral("meeting-native-login")}, QStringLiteral("Quorvane: uiShot 写文件失败 ")},
        {{QStringLiteral("meeting-share-bar")}, QStringLiteral("Quorvane: uiShot 写文件失败 ")},
        // A name counts only as a whole argument, compared exactly; none is the share-stage preview.
        {{QStringLiteral("Privacy-consent"), QStringLiteral("privacy-consent.png")},
         request + QStringLiteral("自检与快照模块,退出码 1")},
        {{}, request + QStringLiteral("自检与快照模块,退出码 1")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words.join(QLatin1Char(' ')).toStdString());
        ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY),
                         QStringList {QStringLiteral("-uiShot"), unwritable} + c.words, home.environment(),
                         ChildProcess::Channels::separate);
        EXPECT_EQ(app.waitForExit(std::chrono::seconds(30)), 1) << app.output().toStdString();
        const QString err = app.standardError();
        EXPECT_TRUE(err.contains(c.line)) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("uiShot saved"))) << err.toStdString();
        EXPECT_FALSE(QFile::exists(unwritable));
    }
}

TEST(UiShotTest, TheAnnotationTrayWritesTheHostThenTheParticipantRow)
{
    AppHome home;
    const QString folder = shotFolder(QStringLiteral("annotation-tray"));
    QDir(folder).removeRecursively();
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
        ASSERT_EQ(lines.size(), 2) << app.output().toStdString();
        const int height = c.compact ? 42 : 56;
        QSize participantSize;
        for (int i = 0; i < 2; ++i) {
            const auto match = saved.match(lines[i]);
            ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
            EXPECT_EQ(match.captured(1), i == 0 ? c.path : c.participant);
            EXPECT_EQ(match.captured(2), QLatin1String(i == 0 ? "host" : "participant"));
            EXPECT_EQ(match.captured(4).toInt(), height);
            const QSize size(match.captured(3).toInt(), height);
            if (i == 0 && c.path != c.participant)
                EXPECT_EQ(QImage(c.path).size(), size);
            participantSize = size;
        }
        EXPECT_EQ(QImage(c.participant).size(), participantSize);
    }
}

// Records, while it is painted, the window that shows it.
class WindowProbe final : public QWidget {
public:
    using QWidget::QWidget;
    QPointer<QWidget> shownIn;
    bool wasShown = false;
    Qt::WindowFlags flags;
    bool translucent = false;
    int level = 0;
    QPoint origin;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QWidget *top = window();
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

TEST(UiShotCaptureTest, TheViewIsShownInAFramelessTranslucentWindowAtLevel1003AndGivenBack)
{
    QWidget owner;
    auto *view = new WindowProbe(&owner);
    view->setGeometry(7, 9, 120, 80);
    view->hide();

    const auto png = UiShotCapture::pngData(*view, 3);
    ASSERT_TRUE(png);
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(*png, "PNG"));
    EXPECT_EQ(picture.size(), QSize(120, 80) * view->devicePixelRatioF());

    ASSERT_TRUE(view->wasShown);
    EXPECT_TRUE(view->flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(view->translucent);
    EXPECT_EQ(view->level, UiShotCapture::kWindowLevel);
    EXPECT_EQ(view->origin, QGuiApplication::primaryScreen()->geometry().topLeft());
    // Back where it was, and no rendering window left on screen.
    EXPECT_EQ(view->parentWidget(), &owner);
    EXPECT_EQ(view->geometry(), QRect(7, 9, 120, 80));
    EXPECT_TRUE(view->isHidden());
    EXPECT_TRUE(view->shownIn.isNull());
}

TEST(UiShotCaptureTest, AViewOfOnePointGivesNoPictureAndItsLine)
{
    for (const QSize size : {QSize(1, 300), QSize(300, 1), QSize(0, 0)}) {
        SCOPED_TRACE(size.width());
        QWidget view;
        view.resize(size);
        const qsizetype windows = QApplication::topLevelWidgets().size();
        StandardErrorTail tail;
        const QString path = QDir(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR)).filePath(QStringLiteral("thin.png"));
        QFile::remove(path);
        EXPECT_FALSE(UiShotCapture::writeShot(path, UiShotCapture::pngData(view, 1), QStringLiteral("thin"),
                                              QStringLiteral(" thin")));
        EXPECT_EQ(tail.lines(QStringLiteral("Quorvane: uiShot")),
                  QStringList {QStringLiteral("Quorvane: uiShot PNG 编码失败(thin)")});
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(QApplication::topLevelWidgets().size(), windows) << "no rendering window was made";
    }
}

} // namespace
