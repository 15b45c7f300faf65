// A classroom as a program, for tests that hold a class between two processes on a real X server
// through the dev server and the room server: it joins a class with an account token, builds
// the classroom from the join answer as the home window's class road does, and shows it.
//   classroom_window --biz BASE --token TOKEN --class NO [--reports BASE] [--camera] [--shots DIR --prefix TEXT]
// --reports sends the classroom's own reports (leave, heartbeat, end) to another server.
// With --camera a synthetic camera is on once joined. It prints, one line each: "joined <uid>
// <role>", "remote decoded <w>x<h>" once a remote camera's picture is shown, "rating offered",
// "home" when the class gives the window back (then it exits 1 s later), and "failed <text>"
// (then it exits 1). SIGUSR1 makes the host end the class; SIGUSR2 quits as the application's
// termination does (the teardown, then the blocking leave report) and prints "quit". Lines on
// standard input: "chat" opens the side panel's chat, "hand" raises or lowers this participant's
// hand, "layout <where>" says the layout check's findings; a host prints "hand seen" once a
// participant's hand is up.
#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/MeetingBackedQuorvaneEngine.h"
#include "app/Classroom/ViewController/ClassroomLeaving.h"
#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "livekit/CaptureDevices.h"
#include "livekit/Room.h"
#include "livekit/VideoView.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "tests/fixtures/LayoutCheck.h"
#include "tests/fixtures/ProbeLines.h"

#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

using qv::test::say;

int commandPipe[2] = {-1, -1};

void onSignal(int signo)
{
    const char command = signo == SIGUSR1 ? 'e' : 'q';
    [[maybe_unused]] const ssize_t written = ::write(commandPipe[1], &command, 1);
}

ClassroomLaunch launchFrom(const MeetingNative::ClassJoinData &join)
{
    ClassroomLaunch launch;
    launch.roomId = join.roomId;
    launch.uid = std::uint64_t(join.uid);
    launch.role = join.isHost ? Quorvane::Role::host : Quorvane::Role::participant;
    launch.roomToken = join.roomToken;
    launch.sessionId = join.sessionId;
    launch.hostName = join.info.hostName;
    launch.participantName = join.isHost ? QString() : join.name;
    launch.participantId = join.rating.participantId;
    launch.lessonId = join.rating.lessonId;
    launch.classStartAt = join.rating.startTime;
    launch.classEndScheduledAt = join.rating.endTime;
    launch.roomName = join.info.title;
    launch.videoProfile = {960, 720, 15};
    launch.interactiveStreamProfile = {632, 480, 15};
    if (join.classEndAt > 0)
        launch.classEndAt = join.classEndAt;
    if (join.livekit)
        launch.livekit = {join.livekit->url, join.livekit->room, join.livekit->token};
    launch.conferenceNo = join.info.meetingNo;
    launch.capabilities = join.capabilities;
    launch.room = join.room;
    launch.participantCanRate = join.rating.canRate;
    return launch;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    const QCommandLineOption biz(QStringLiteral("biz"), {}, QStringLiteral("base"));
    const QCommandLineOption token(QStringLiteral("token"), {}, QStringLiteral("token"));
    const QCommandLineOption classNo(QStringLiteral("class"), {}, QStringLiteral("no"));
    const QCommandLineOption reports(QStringLiteral("reports"), {}, QStringLiteral("base"));
    const QCommandLineOption camera(QStringLiteral("camera"));
    const QCommandLineOption shots(QStringLiteral("shots"), {}, QStringLiteral("dir"));
    const QCommandLineOption prefix(QStringLiteral("prefix"), {}, QStringLiteral("text"));
    parser.addOptions({biz, token, classNo, reports, camera, shots, prefix});
    parser.process(app);
    if (parser.isSet(camera))
        livekit::setCaptureDevices(std::make_shared<livekit::SyntheticCaptureDevices>(qv::QtScheduler::shared()));

    QMainWindow window;
    window.resize(1120, 720);
    QPointer<ClassroomViewController> classroom;
    const auto shoot = [&](const QString &state) {
        if (!parser.isSet(shots))
            return;
        window.grab().save(QDir(parser.value(shots)).filePath(parser.value(prefix) + state + QStringLiteral(".png")));
    };

    MeetingNativeApi api(qv::Services::live(), parser.value(biz));
    api.joinClass(parser.value(classNo), QStringLiteral("演示"), parser.value(token),
                  [&](qv::Result<MeetingNative::ClassJoinData, MeetingNative::ApiError> answer) {
                      if (!answer) {
                          say(QStringLiteral("failed ") + answer.error().text);
                          QTimer::singleShot(0, [] { QCoreApplication::exit(1); });
                          return;
                      }
                      auto environment = ClassroomViewController::Environment::live();
                      environment.bizServerUrl = parser.isSet(reports) ? parser.value(reports) : parser.value(biz);
                      environment.presentRating = [](LessonRatingSheet::Presentation) { say("rating offered"); };
                      environment.showHome = [&](QMainWindow &) {
                          say(QStringLiteral("home"));
                          shoot(QStringLiteral("after"));
                          QTimer::singleShot(1000, [] { QCoreApplication::quit(); });
                      };
                      classroom = ClassroomViewController::present(launchFrom(*answer), window, environment);
                      window.show();
                  });

    // Progress lines, polled.
    bool joinedSaid = false;
    bool decodedSaid = false;
    bool inClassShot = false;
    bool handSaid = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!classroom)
            return;
        const ClassroomSession &session = classroom->session();
        if (!joinedSaid && session.isJoined) {
            joinedSaid = true;
            say(QStringLiteral("joined %1 %2").arg(session.localUid).arg(Quorvane::wireName(session.role)));
            if (parser.isSet(camera))
                classroom->media().onCameraToggled();
        }
        if (!decodedSaid) {
            for (auto *view : classroom->stage().remoteVideoView().findChildren<livekit::VideoView *>())
                if (!view->frameSize().isEmpty()) {
                    decodedSaid = true;
                    say(QStringLiteral("remote decoded %1x%2")
                            .arg(view->frameSize().width())
                            .arg(view->frameSize().height()));
                }
        }
        if (!handSaid && session.remoteHandRaised) {
            handSaid = true;
            say(QStringLiteral("hand seen"));
        }
        // The picture in class: with the other side in (and, for a student, the teacher's camera shown).
        if (!inClassShot && session.isJoined && !session.remoteUids.empty() &&
            (decodedSaid || session.role == Quorvane::Role::host)) {
            inClassShot = true;
            QTimer::singleShot(500, [&] { shoot(QStringLiteral("inclass")); });
        }
    });
    poll.start(100);

    qv::test::LayoutCheck::answerOnStandardInput([&](const QString &line) {
        if (!classroom)
            return;
        if (line == u"chat") {
            classroom->rosterChat().onChatTapped();
            QTimer::singleShot(0, &window, [&] { shoot(QStringLiteral("chat")); });
        }
        else if (line == u"hand")
            classroom->onHandToggled();
    });

    if (::pipe(commandPipe) != 0)
        return 1;
    std::signal(SIGUSR1, onSignal);
    std::signal(SIGUSR2, onSignal);
    QSocketNotifier commands(commandPipe[0], QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char command = 0;
        if (::read(commandPipe[0], &command, 1) != 1 || !classroom)
            return;
        if (command == 'e') {
            classroom->leaving().endClassNow();
            return;
        }
        classroom->teardownAll();
        classroom->flushLeave();
        say(QStringLiteral("quit"));
        QCoreApplication::quit();
    });
    const int code = app.exec();
    // A room still leaving holds threads that must not run on past the process's teardown.
    livekit::Room::drainBeforeExit(std::chrono::seconds(2));
    return code;
}
