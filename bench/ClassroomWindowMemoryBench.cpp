// Resident memory of the teacher's classroom program in a class with six remote cameras: the dev
// server and the local room server run as child processes, six livekit-client peers join the
// demo class's room and each publish a 640x480 camera, and the teacher's classroom program
// (tests/programs/classroom_window, with its synthetic camera on) joins through the dev server.
// Once it has been in the class for 20 s its resident memory (its process tree) is printed
// against 250 MB. Asserts nothing; run on an idle machine for absolute numbers.
#include "bench/Figure.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Wait.h"
#include "tools/devserver/DemoData.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using namespace std::chrono_literals;
using namespace qv::test;

constexpr int kCameras = 6;
constexpr double kTargetMb = 250;

qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

int fail(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "classroom_window_memory_bench: %s %s\n", what, detail.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    RoomServerProcess rooms;
    if (!rooms.running())
        return fail("the room server did not start:", rooms.output());
    DevServerSession dev(DevServerSession::liveKitArguments(rooms.url()));
    if (!dev.listening())
        return fail("the dev server did not start:", dev.server.output());
    const QString room = QStringLiteral("class-") + QLatin1String(qv::devserver::demo::kClassNo);
    std::vector<std::unique_ptr<JsPeer>> cameras;
    for (int i = 1; i <= kCameras; ++i) {
        auto peer = std::make_unique<JsPeer>();
        if (!peer->start() ||
            !peer->joinAndWait(rooms.url(), rooms.joinToken(room, QStringLiteral("participant-%1").arg(900 + i))) ||
            !peer->publishCameraAndWait({}))
            return fail("a camera peer did not publish:", peer->diagnostics());
        cameras.push_back(std::move(peer));
    }

    const QString token = dev.login(DevServerSession::kPhone);
    // The program's configuration and log stay in a folder of the bench's own.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        environment.insert(QLatin1String(name), home.filePath(QLatin1String(name)));
    ChildProcess teacher(QStringLiteral(QUORVANE_CLASSROOM_WINDOW),
                         {QStringLiteral("--biz"), dev.base, QStringLiteral("--token"), token,
                          QStringLiteral("--class"), QString::fromLatin1(qv::devserver::demo::kClassNo),
                          QStringLiteral("--camera")},
                         environment);
    if (!teacher.waitForLine(QRegularExpression(QStringLiteral("^joined \\d+ HOST$")), 60s))
        return fail("the teacher did not join:", teacher.output());
    if (!teacher.waitForLine(QRegularExpression(QStringLiteral("^remote decoded ")), 60s))
        return fail("the teacher showed no remote camera:", teacher.output());
    waitUntil([] { return false; }, 20s); // in class
    const double mb = residentKb(teacher.processId()) / 1024.0;

    std::printf("the teacher's classroom program with %d remote 640x480 cameras in the class, 20 s in\n", kCameras);
    std::printf("  resident: %.1f MB\n", mb);
    std::printf("  resident / %.0f MB: %.2f (target at most 1)\n", kTargetMb, mb / kTargetMb);
    bench::printFigure("resident / 250 MB", mb, kTargetMb, 1, bench::FigureKind::absolute);
    return 0;
}
