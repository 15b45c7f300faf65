#include "app/SocketMeeting/MeetingSelfCheck.h"

#include "app/SocketMeeting/MeetingVideoArea.h"
#include "app/SocketMeeting/MeetingVideoTile.h"
#include "app/SocketMeeting/MeetingViewController.h"
#include "platform/base/Executor.h"

#include <QPointer>

#include <chrono>
#include <cstdio>

namespace {

constexpr std::int64_t kMinFrames = 30;

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

std::chrono::milliseconds ms(double seconds)
{
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

} // namespace

QString MeetingSelfCheck::rawValue(Mode mode)
{
    switch (mode) {
    case Mode::share:
        return QStringLiteral("share");
    case Mode::view:
        return QStringLiteral("view");
    case Mode::camera:
        break;
    }
    return QStringLiteral("camera");
}

std::optional<MeetingSelfCheck::Mode> MeetingSelfCheck::modeFromRawValue(const QString &raw)
{
    for (Mode mode : {Mode::share, Mode::view, Mode::camera})
        if (rawValue(mode) == raw)
            return mode;
    return std::nullopt;
}

std::optional<double> MeetingSelfCheck::stopTime(Mode mode, std::optional<double> stopAfter, double seconds)
{
    if (mode != Mode::share || !stopAfter || *stopAfter <= 0 || *stopAfter >= seconds)
        return std::nullopt;
    return stopAfter;
}

MeetingSelfCheck::Facts MeetingSelfCheck::factsOf(Mode mode, MeetingViewController &view)
{
    MeetingClient &client = view.client();
    const MeetingVideoArea &area = view.videoArea();
    Facts facts;
    facts.mode = mode;
    facts.connected = client.isConnected();
    facts.sentScreen = client.sentScreenFrames.load();
    facts.sentCamera = client.sentCameraFrames.load();
    facts.sentAudio = client.sentAudioFrames.load();
    facts.recvVideo = client.receivedVideoFrames;
    facts.recvAudio = client.receivedAudioFrames;
    facts.roster = int(client.roster().size());
    facts.selfUid = client.selfUid();
    facts.selfTile = area.cameraTiles().count(client.selfUid()) > 0;
    facts.preview = client.isCameraOn() && !client.cameraPreview().isNull();
    facts.tiles = int(area.cameraTiles().size());
    facts.screenTile = area.screenTile() != nullptr;
    if (area.screenTile())
        facts.tile = area.screenTile()->debugInfo();
    for (const auto &[uid, tile] : area.cameraTiles())
        facts.cameras << QString::number(uid) + QStringLiteral(":[") + tile->debugInfo() + QLatin1Char(']');
    facts.cameras.sort();
    return facts;
}

bool MeetingSelfCheck::passes(const Facts &facts)
{
    if (!facts.connected)
        return false;
    switch (facts.mode) {
    case Mode::view:
        return facts.recvVideo > kMinFrames && facts.tiles > 0;
    case Mode::camera:
        return facts.sentCamera > kMinFrames && facts.preview && facts.selfTile;
    case Mode::share:
        break;
    }
    return facts.sentScreen > kMinFrames && facts.restored;
}

QString MeetingSelfCheck::resultLine(const Facts &f)
{
    return QStringLiteral("MEETING_SELFCHECK mode=") + rawValue(f.mode) + QStringLiteral(" connected=") +
           flag(f.connected) + QStringLiteral(" sentScreen=") + QString::number(f.sentScreen) +
           QStringLiteral(" sentCamera=") + QString::number(f.sentCamera) + QStringLiteral(" sentAudio=") +
           QString::number(f.sentAudio) + QStringLiteral(" recvVideo=") + QString::number(f.recvVideo) +
           QStringLiteral(" recvAudio=") + QString::number(f.recvAudio) + QStringLiteral(" roster=") +
           QString::number(f.roster) + QStringLiteral(" selfUid=") + QString::number(f.selfUid) +
           QStringLiteral(" selfTile=") + flag(f.selfTile) + QStringLiteral(" preview=") + flag(f.preview) +
           QStringLiteral(" tiles=") + QString::number(f.tiles) + QStringLiteral(" screenTile=") + flag(f.screenTile) +
           QStringLiteral(" tile=") + f.tile + QStringLiteral(" cam=[") + f.cameras.join(QLatin1Char(' ')) +
           QStringLiteral("] result=") + (passes(f) ? QStringLiteral("OK") : QStringLiteral("FAIL"));
}

void MeetingSelfCheck::run(MeetingViewController &view, Mode mode, double seconds, qv::Scheduler &scheduler,
                           std::function<void()> markCleanExit, std::function<void(int)> finish)
{
    QPointer<MeetingViewController> weak(&view);
    qv::Executor &main = qv::mainExecutor();
    scheduler.after(ms(0.6), main, [weak] {
        if (weak)
            weak->decision().join();
    });
    scheduler.after(ms(2.2), main, [weak, mode] {
        if (!weak)
            return;
        if (mode == Mode::view) {
            weak->client().setMuted(true);
        } else if (mode == Mode::camera) {
            weak->client().setMuted(false);
            weak->client().startCamera();
        }
    });
    scheduler.after(ms(seconds), main,
                    [weak, mode, markCleanExit = std::move(markCleanExit), finish = std::move(finish)] {
                        markCleanExit();
                        if (!weak)
                            return finish(1);
                        const Facts facts = factsOf(mode, *weak);
                        std::fputs((resultLine(facts) + QLatin1Char('\n')).toUtf8().constData(), stdout);
                        std::fflush(stdout);
                        finish(passes(facts) ? 0 : 1);
                    });
}
