// Resident memory of a class on the meeting-backed classroom engine: this process joins a class
// on the local room server whose six livekit-client peers each publish a 640x480 camera, shows
// every camera at the low layer in a view on screen, and prints its resident memory against
// 250 MB; then one more livekit-client page receives the same six cameras at the low layer and
// its resident memory is printed as a second ratio. Asserts nothing.

#include "app/Classroom/MeetingBackedQuorvaneEngine.h"
#include "bench/Figure.h"
#include "livekit/VideoView.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Wait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <set>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qv::test::JsPeer;
using qv::test::RoomServerProcess;

constexpr int kCameras = 6;
constexpr double kTargetMb = 250;
const QString kRoom = QStringLiteral("class-memory-bench");

// One field of a /proc file of the process ("VmRSS:" of status, "Pss:" of smaps_rollup) in kB;
// 0 when the process is gone.
qint64 procKb(qint64 pid, const char *file, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

qint64 residentKb(qint64 pid)
{
    return procKb(pid, "status", "VmRSS:");
}

// The process and all its descendants, from /proc/<pid>/task/*/children.
std::set<qint64> processTree(qint64 root)
{
    std::set<qint64> tree {root};
    std::vector<qint64> pending {root};
    while (!pending.empty()) {
        const qint64 pid = pending.back();
        pending.pop_back();
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks.filePath(task + QStringLiteral("/children")));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &child : children.readAll().split(' '))
                if (const qint64 id = child.trimmed().toLongLong(); id > 0 && tree.insert(id).second)
                    pending.push_back(id);
        }
    }
    return tree;
}

// Resident memory of a process tree: the plain sum, which counts pages its processes share once
// per process, and the proportional sum, which shares them out.
struct TreeMemory {
    double residentMb = 0;
    double proportionalMb = 0;
};

TreeMemory treeMemory(qint64 root)
{
    TreeMemory memory;
    for (const qint64 pid : processTree(root)) {
        memory.residentMb += residentKb(pid) / 1024.0;
        memory.proportionalMb += procKb(pid, "smaps_rollup", "Pss:") / 1024.0;
    }
    return memory;
}

// Counts the cameras whose first picture was decoded.
struct Decoded final : QuorvaneEngineDelegate {
    std::set<std::uint64_t> uids;
    void onRemoteVideoStateChanged(QuorvaneEngine &, std::uint64_t uid, Quorvane::RemoteVideoState state,
                                   Quorvane::RemoteVideoStateReason) override
    {
        if (state == Quorvane::RemoteVideoState::decoding)
            uids.insert(uid);
    }
};

int fail(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "classroom_memory_bench: %s %s\n", what, detail.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    RoomServerProcess server;
    if (!server.running())
        return fail("the room server did not start:", server.output());
    std::vector<std::unique_ptr<JsPeer>> publishers;
    for (int i = 1; i <= kCameras; ++i) {
        auto peer = std::make_unique<JsPeer>();
        if (!peer->start() ||
            !peer->joinAndWait(server.url(), server.joinToken(kRoom, QStringLiteral("participant-%1").arg(i))) ||
            !peer->publishCameraAndWait({}))
            return fail("a camera peer did not publish:", peer->diagnostics());
        publishers.push_back(std::move(peer));
    }

    MeetingBackedQuorvaneEngine engine(
        Quorvane::QuorvaneLiveKitInfo {server.url(), kRoom, server.joinToken(kRoom, QStringLiteral("host-100"))});
    Decoded decoded;
    engine.setDelegate(&decoded);
    QWidget stage;
    stage.resize(3 * 320, 2 * 240);
    std::vector<std::unique_ptr<QWidget>> tiles;
    for (int i = 1; i <= kCameras; ++i) {
        auto tile = std::make_unique<QWidget>(&stage);
        tile->setGeometry(((i - 1) % 3) * 320, ((i - 1) / 3) * 240, 320, 240);
        engine.setupRemoteVideo(tile.get(), std::uint64_t(i));
        tiles.push_back(std::move(tile));
    }
    stage.show();
    Quorvane::JoinOptions options(kRoom, 100);
    options.role = Quorvane::Role::host;
    engine.joinRoom(options);
    const auto allLow = [&] {
        for (int i = 1; i <= kCameras; ++i) {
            const livekit::VideoView *view = engine.remoteVideoView(std::uint64_t(i));
            if (!view || view->frameSize().isEmpty() || view->frameSize().width() >= 640)
                return false;
        }
        return true;
    };
    if (!qv::test::waitUntil([&] { return int(decoded.uids.size()) == kCameras && allLow(); }, 120s))
        return fail("not every camera showed at the low layer");
    qv::test::waitUntil([] { return false; }, 10s); // settle
    const double engineMb = residentKb(QCoreApplication::applicationPid()) / 1024.0;

    JsPeer receiver;
    if (!receiver.start() ||
        !receiver.joinAndWait(server.url(), server.joinToken(kRoom, QStringLiteral("participant-99"))) ||
        !receiver.receiveCamerasAt(QStringLiteral("low")))
        return fail("the receiving page did not join:", receiver.diagnostics());
    for (int i = 1; i <= kCameras; ++i) {
        const std::string from = QStringLiteral("participant-%1").arg(i).toStdString();
        const auto low = receiver.waitFor(
            [&](const JsPeer::Event &e) {
                return e.value("event", "") == "video" && e.value("from", "") == from && e.value("frames", 0) >= 30 &&
                       e.value("width", 0) > 0 && e.value("width", 0) < 640;
            },
            120s);
        if (!low)
            return fail("the page did not receive a camera at the low layer:", QString::fromStdString(from));
    }
    qv::test::waitUntil([] { return false; }, 10s); // settle
    const TreeMemory page = treeMemory(receiver.processId());

    std::printf("six remote 640x480 cameras, each received at the low layer and shown\n");
    std::printf("  this client (meeting-backed classroom engine), resident: %.1f MB\n", engineMb);
    std::printf("  livekit-client page (its script, browser and their processes), resident: %.1f MB summed, "
                "%.1f MB proportional\n",
                page.residentMb, page.proportionalMb);
    std::printf("  resident / %.0f MB: %.2f (target at most 1)\n", kTargetMb, engineMb / kTargetMb);
    std::printf("  resident this client / livekit-client page (proportional): %.2f (target at most 1)\n",
                engineMb / page.proportionalMb);
    bench::printFigure("resident / 250 MB", engineMb, kTargetMb, 1, bench::FigureKind::absolute);
    bench::printFigure("resident / livekit-client page (proportional)", engineMb, page.proportionalMb, 1,
                           bench::FigureKind::ratio);
    engine.destroy();
    return 0;
}
