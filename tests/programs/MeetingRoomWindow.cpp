// The meeting room window's road from the home window on its own, as the live home routes take it:
//   meeting_room_window MEETING_NO NAME SHOT.png
// It opens the number's meeting window through the meeting window manager and joins from its form
// (the stored meeting account, the business server of QUORVANE_BIZ_SERVER), which hands a meeting
// with LiveKit credentials to the meeting room window, and prints, one line each: "window open <X window id>" once the
// room window shows; "wall-video <identity> <w>x<h>" once a remote person's camera is decoded on the member wall, after
// saving a picture of its window to SHOT.png; "left <identity>" each time a person it listed is gone from the room;
// "closed" when the window closed and was forgotten, then it ends.
#include "app/Home/MeetingWindowManager.h"
#include "app/MeetingRoom/MeetingNativeRoomViewController.h"
#include "app/MeetingRoom/MeetingNativeRoomWindowController.h"
#include "app/RoomViews/MeetingNativeMemberWallStageView.h"
#include "app/RoomViews/MeetingNativeVideoTileView.h"
#include "app/SocketMeeting/MeetingViewController.h"
#include "app/SocketMeeting/MeetingWindowController.h"
#include "livekit/Room.h"
#include "tests/fixtures/ProbeLines.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTimer>

using qv::test::say;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false); // it ends once the window is forgotten
    if (argc < 4)
        return 2;
    const QString meetingNo = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    const QString shot = QString::fromLocal8Bit(argv[3]);
    MeetingWindowController *form = MeetingWindowManager::shared().open(meetingNo, name);
    if (!form)
        return 3;
    // The join button, once the lookup has enabled it.
    QTimer join;
    QObject::connect(&join, &QTimer::timeout, &app, [&] {
        MeetingWindowController *still = MeetingWindowManager::shared().window(meetingNo);
        if (!still || !still->meetingVC().joinButton().isEnabled())
            return;
        join.stop();
        still->meetingVC().decision().join();
    });
    join.start(100);

    bool opened = false, seen = false, formClosed = false;
    QSet<QString> present;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        MeetingNativeRoomWindowController *window = MeetingWindowManager::shared().nativeWindow(meetingNo);
        if (!window) {
            if (opened) {
                say(QStringLiteral("closed"));
                app.quit();
            }
            return;
        }
        if (!opened && window->window().isVisible()) {
            opened = true;
            say(QStringLiteral("window open %1").arg(window->window().winId()));
        }
        if (opened && !formClosed && !MeetingWindowManager::shared().window(meetingNo)) {
            formClosed = true;
            say(QStringLiteral("form closed"));
        }
        QSet<QString> now;
        for (const auto &p : window->roomViewController().model().roster().humanParticipants())
            if (!p.isLocal)
                now.insert(p.identity);
        for (const QString &gone : present - now)
            say(QStringLiteral("left %1").arg(gone));
        present = now;
        if (seen)
            return;
        for (const auto &[identity, tile] : window->roomViewController().stageWall().tiles()) {
            const QSize frame = tile->videoView().frameSize();
            if (frame.isEmpty() || identity == window->roomViewController().model().join().room->identity)
                continue;
            seen = true;
            window->window().grab().save(shot); // its own window, whatever lies over it
            say(QStringLiteral("wall-video %1 %2x%3").arg(identity).arg(frame.width()).arg(frame.height()));
            break;
        }
    });
    poll.start(200);
    const int code = app.exec();
    // A room still leaving holds threads that must not run on past the process's teardown.
    livekit::Room::drainBeforeExit(std::chrono::seconds(2));
    return code;
}
