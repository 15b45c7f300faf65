// The meeting room's share HUD as its share part shows it, over a magenta window, for tests on a
// real X server with and without a compositing manager:
//   share_hud SHOT.png
// It prints "hud X Y W H level <n> leftout <0|1>" (the HUD window's frame on the screen, its
// window level and whether screen capture leaves it out), then "shot" once SHOT.png holds a
// picture of the screen, then "rebuilt <0|1>" (a second show reused the window: 0; after the share
// bar was hidden a new one came: 1), and ends.
#include "app/Diagnostics/ErrorReporter.h"
#include "app/MeetingRoom/MeetingNativeRoomViewController.h"
#include "app/MeetingRoom/ViewController/MeetingRoomSharePart.h"
#include "platform/base/UserDefaults.h"
#include "platform/window/FloatingPanel.h"
#include "platform/window/WindowLevel.h"
#include "tests/fixtures/ProbeLines.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

using qv::test::say;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString shot = QString::fromLocal8Bit(argv[1]);

    QWidget below;
    below.setWindowTitle(QStringLiteral("magenta"));
    QPalette palette = below.palette();
    palette.setColor(QPalette::Window, Qt::magenta);
    below.setPalette(palette);
    below.setAutoFillBackground(true);
    below.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    below.show();

    QTemporaryDir dir;
    qv::UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    MeetingNativeApi api(qv::Services::live(), QStringLiteral("http://127.0.0.1:9"));
    MeetingNative::JoinData join;
    join.info.meetingNo = QStringLiteral("123456789");
    MeetingNativeRoomViewController room(qv::Services::live(), {api, ErrorReporter::shared(), defaults}, join,
                                         QString(), QStringLiteral("我"), MeetingNativeVirtualBackground::off, false,
                                         false);
    MeetingRoomSharePart &share = room.share();

    QTimer::singleShot(800, &app, [&] {
        share.showShareHud(nullptr);
        QTimer::singleShot(800, &app, [&] {
            QWidget *hud = share.shareHud();
            const QRect frame = hud->geometry();
            say(QStringLiteral("hud %1 %2 %3 %4 level %5 leftout %6")
                    .arg(frame.x())
                    .arg(frame.y())
                    .arg(frame.width())
                    .arg(frame.height())
                    .arg(qv::window::windowLevel(*hud->windowHandle()))
                    .arg(qv::window::leftOutOfCapture(*hud->windowHandle())));
            QGuiApplication::primaryScreen()->grabWindow(0).save(shot);
            say(QStringLiteral("shot"));
            share.showShareHud(nullptr);
            const bool reused = share.shareHud() == hud;
            share.hideShareBar();
            share.showShareHud(nullptr);
            say(QStringLiteral("rebuilt %1").arg(reused && share.shareHud() && share.shareHud() != hud ? 1 : 0));
            app.quit();
        });
    });
    return app.exec();
}
