// The meeting room window over a room model on the in-process hub, with a business server of its
// own that answers every call with an empty success, for tests that drive it as a user does on a
// real X server:
//   meeting_room_hub OUTPUT_DIR [still|subtitle|share]
// Another person with a camera is in the room. Once joined the window goes full screen and opens
// the side panel, unless "still", "subtitle" or "share" is given. It prints, one line each:
// "window <X window id>" once joined; "state panel <0|1> fullscreen <0|1> stage X Y W H room W H"
// (the stage in the room view, the room view's size) after each change of either, once a picture
// of the screen is in OUTPUT_DIR/meeting-room-<panel><fullscreen>.png; "closed leave-reports <n>"
// a second after the window closed, and ends. With "subtitle" two more people come in and the
// window shows a subtitle line of two rows; once a picture of the screen is in
// OUTPUT_DIR/meeting-room-subtitle.png it prints "stage X Y W H", then "plate X Y W H" for each
// card's name plate and "subtitle X Y W H" for the column, both in the stage's coordinates. With
// "share" that person also shares a screen; once the stage shows it, the window opens its side
// panel, leaves a picture of the screen in OUTPUT_DIR/meeting-room-share-<W>x<H>.png (the screen's
// size) and prints "share shown". Lines on standard input: "subtitle" shows a line of the other
// person's speech under the stage ("subtitle shown"), "share-menu" clicks the dock's share button
// (once its menu of sources shows, a picture of the screen is in
// OUTPUT_DIR/meeting-room-share-menu-<W>x<H>.png and it prints "share-menu shown"), "close-menu"
// closes that menu, "share-first" shares its first source (the window then opens the share bar's
// chat and turns annotation on; with both up a picture of the screen is in
// OUTPUT_DIR/meeting-room-annotating-<W>x<H>.png and it prints "annotating shown"), "layout
// <where>" says the layout check's findings.
#include "app/Diagnostics/ErrorReporter.h"
#include "app/MeetingRoom/MeetingNativeRoomViewController.h"
#include "app/MeetingRoom/MeetingNativeRoomWindowController.h"
#include "app/MeetingRoom/ViewController/MeetingRoomSharePart.h"
#include "app/RoomViews/MeetingNativeLiveLayerView.h"
#include "app/RoomViews/MeetingNativeMemberWallStageView.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"
#include "livekit/LocalParticipant.h"
#include "livekit/LocalVideoTrack.h"
#include "livekit/Room.h"
#include "livekit/hub/Hub.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "platform/base/UserDefaults.h"
#include "tests/app/Meeting/BusinessTestSupport.h"
#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/LayoutCheck.h"
#include "tests/fixtures/ProbeLines.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>

using qv::test::say;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc < 2)
        return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    const bool still = argc > 2 && QByteArray(argv[2]) == "still";
    const bool subtitle = argc > 2 && QByteArray(argv[2]) == "subtitle";
    const bool share = argc > 2 && QByteArray(argv[2]) == "share";

    std::atomic<int> leaveReports = 0;
    qv::test::HttpFixture business;
    business.setFallback([&](const qv::net::HttpServerRequest &request) {
        const auto body = qv::test::bodyOf(request);
        if (request.path.endsWith("/video/visibility") && body.is_object() && body.value("visible", true) == false &&
            body.value("collapsed", false) == true)
            ++leaveReports;
        if (request.path.endsWith("/role-policy"))
            return qv::test::HttpFixture::Reply::json(200, qv::test::envelope(qv::json::Json()));
        return qv::test::HttpFixture::Reply::json(200, qv::test::envelope(qv::json::Json::object()));
    });
    auto devices = std::make_shared<livekit::SyntheticCaptureDevices>(qv::QtScheduler::shared());
    livekit::setCaptureDevices(devices);
    const auto hub = livekit::Hub::create(QStringLiteral("meeting-room-hub")).value();

    auto other = livekit::Room::create();
    other->connect(hub->url(), hub->issueToken({QStringLiteral("300"), QStringLiteral("王老师")}).value(), std::nullopt,
                   [other, share](qv::Result<void>) {
                       other->localParticipant()->publishVideoTrack(livekit::LocalVideoTrack::createCameraTrack(),
                                                                    std::nullopt, [](auto) {});
                       if (share)
                           other->localParticipant()->publishVideoTrack(
                               livekit::LocalVideoTrack::createBufferTrack(
                                   QStringLiteral("screen"), livekit::TrackSource::ScreenShareVideo, {1280, 720}, 15),
                               std::nullopt, [](auto) {});
                   });
    std::vector<std::shared_ptr<livekit::Room>> more;
    if (subtitle)
        for (const auto &[identity, name] : {std::pair {"301", "李同学"}, std::pair {"302", "赵同学"}}) {
            more.push_back(livekit::Room::create());
            more.back()->connect(hub->url(),
                                 hub->issueToken({QString::fromLatin1(identity), QString::fromUtf8(name)}).value(),
                                 std::nullopt, [](qv::Result<void>) {});
        }

    QTemporaryDir dir;
    qv::UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    MeetingNativeApi api(qv::Services::live(), business.baseUrl());
    MeetingNative::JoinData join;
    join.info.meetingNo = QStringLiteral("123456789");
    join.info.title = QStringLiteral("会议室窗口");
    join.token = QStringLiteral("join-token");
    join.userId = 7;
    join.uid = 100;
    join.role = QStringLiteral("host");
    join.livekit = MeetingNative::LiveKitJoin {
        hub->url(), QStringLiteral("room"), hub->issueToken({QStringLiteral("100"), QStringLiteral("主持人")}).value()};
    auto window = std::make_unique<MeetingNativeRoomWindowController>(
        qv::Services::live(), MeetingNativeRoomModel::Backends {api, ErrorReporter::shared(), defaults}, join,
        QStringLiteral("account-token"), QStringLiteral("主持人"), MeetingNativeVirtualBackground::off, false, false);
    MeetingNativeRoomViewController &room = window->roomViewController();
    window->onClosed = [&] {
        QTimer::singleShot(1000, &app, [&] {
            say(QStringLiteral("closed leave-reports %1").arg(leaveReports.load()));
            app.quit();
        });
    };
    window->showWindow();

    qv::test::LayoutCheck::answerOnStandardInput([&](const QString &line) {
        if (line == u"share-menu") {
            room.shareCell().button()->click();
            return;
        }
        if (line == u"close-menu") {
            if (QWidget *menu = QApplication::activePopupWidget())
                menu->close();
            return;
        }
        if (line == u"share-first") {
            // The menu's first source, as a click would pick it.
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                menu && !menu->actions().isEmpty()) {
                QAction *first = menu->actions().first();
                menu->close();
                first->trigger();
            }
            return;
        }
        if (line != u"subtitle")
            return;
        MeetingNativeRoomModel &model = room.model();
        if (!model.subtitlesOn())
            model.chat().toggleSubtitles();
        MeetingNative::TranscriptLine said;
        said.uid = 300;
        said.name = QStringLiteral("王老师");
        said.text = QStringLiteral("我们先把上周的进度过一遍,再看这周要交付的几项");
        said.at = qv::Services::live().clock.nowMs();
        model.chat().showSubtitle(said);
        say(QStringLiteral("subtitle %1")
                .arg(model.chat().subtitle() ? QStringLiteral("shown") : QStringLiteral("off")));
    });

    // A moment later (for the window manager and the painting to follow), a picture of the screen
    // in OUTPUT_DIR/meeting-room-<name>-<W>x<H>.png, then the line "<name> shown".
    const auto shotThenSay = [&](const QString &name, int delayMs) {
        QTimer::singleShot(delayMs, &app, [&, name] {
            QScreen *screen = QGuiApplication::primaryScreen();
            screen->grabWindow(0).save(QStringLiteral("%1/meeting-room-%2-%3x%4.png")
                                           .arg(out, name)
                                           .arg(screen->size().width())
                                           .arg(screen->size().height()));
            say(name + QStringLiteral(" shown"));
        });
    };

    // The share button's menu of sources, once it shows.
    QPointer<QWidget> shownMenu;
    QTimer menus;
    QObject::connect(&menus, &QTimer::timeout, &app, [&] {
        QWidget *menu = QApplication::activePopupWidget();
        if (menu && menu != shownMenu && menu->isVisible()) {
            shownMenu = menu;
            shotThenSay(QStringLiteral("share-menu"), 300);
        }
    });
    menus.start(50);

    bool joined = false;
    bool annotatingShown = false;
    std::optional<std::pair<bool, bool>> last;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!joined) {
            if (!room.model().joined() || room.model().roster().humanParticipants().size() < 2 + more.size())
                return;
            joined = true;
            say(QStringLiteral("window %1").arg(window->window().winId()));
            if (subtitle) {
                if (!room.model().subtitlesOn())
                    room.model().chat().toggleSubtitles();
                MeetingNative::TranscriptLine line;
                line.uid = 300;
                line.name = QStringLiteral("王老师");
                line.text =
                    QStringLiteral("大家好,我们先把上周的作业过一遍,然后再讲今天的新内容,有问题随时在聊天里提出来,"
                                   "我看到就会回答。");
                room.model().chat().showSubtitle(line);
                QTimer::singleShot(500, &app, [&] {
                    QGuiApplication::primaryScreen()->grabWindow(0).save(out +
                                                                         QStringLiteral("/meeting-room-subtitle.png"));
                    const auto rect = [](const QString &what, QRect r) {
                        say(QStringLiteral("%1 %2 %3 %4 %5")
                                .arg(what)
                                .arg(r.x())
                                .arg(r.y())
                                .arg(r.width())
                                .arg(r.height()));
                    };
                    rect(QStringLiteral("stage"), room.stageHost().geometry());
                    for (const QRect &plate : room.stageWall().namePlates())
                        rect(QStringLiteral("plate"), plate);
                    rect(QStringLiteral("subtitle"), room.liveLayer().subtitleContainer().isVisible()
                                                         ? room.liveLayer().subtitleContainer().geometry()
                                                         : QRect());
                });
            } else if (!still && !share) {
                room.toggleFullscreen();
            }
            return;
        }
        // While sharing: the share bar's chat, then annotation, each once.
        if (room.share().shareBar() && room.share().shareControlCells() && !annotatingShown) {
            if (!room.model().chat().panelOpen) {
                room.share().onShareBarMessages();
            } else if (!room.share().annotating()) {
                room.share().shareControlCells()->annotate->button()->click();
            } else {
                annotatingShown = true;
                shotThenSay(QStringLiteral("annotating"), 500);
            }
        }
        if (share && !last && room.model().activeScreenTrack()) {
            last = std::pair {true, false};
            room.onMessages();
            shotThenSay(QStringLiteral("share"), 500);
        }
        if (still || subtitle || share)
            return;
        if (room.isFullscreen() && !last)
            room.onMessages();
        const std::pair state {room.model().chat().panelOpen, room.isFullscreen()};
        if (last == state || (!last && !state.first))
            return;
        last = state;
        // A moment for the window manager and the painting to follow.
        QTimer::singleShot(500, &app, [&, state] {
            const QString name = QStringLiteral("%1/meeting-room-%2%3.png").arg(out).arg(state.first).arg(state.second);
            QGuiApplication::primaryScreen()->grabWindow(0).save(name);
            const QRect stage = room.stageHost().geometry();
            say(QStringLiteral("state panel %1 fullscreen %2 stage %3 %4 %5 %6 room %7 %8")
                    .arg(state.first)
                    .arg(state.second)
                    .arg(stage.x())
                    .arg(stage.y())
                    .arg(stage.width())
                    .arg(stage.height())
                    .arg(room.width())
                    .arg(room.height()));
        });
    });
    poll.start(100);
    const int code = app.exec();
    // A room still leaving holds threads that must not run on past the process's teardown.
    livekit::Room::drainBeforeExit(std::chrono::seconds(2));
    return code;
}
