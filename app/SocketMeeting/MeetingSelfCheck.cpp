/*
 * Drives a meeting window through a timed check without a user and turns what happened into an
 * exit code. run() puts each step on the scheduler, and the last step collects the client's
 * counters and the tiles into Facts, which passes() judges and resultLine() prints. The delays all
 * count from the call to run(), so a step does not wait for the one before it to succeed. The
 * steps hold the view weakly and do nothing to it once it has gone.
 */
#include "app/SocketMeeting/MeetingSelfCheck.h"

#include "app/Meeting/Media/MeetingScreenCapture.h"
#include "app/RoomViews/Share/MeetingShareWindows.h"
#include "app/SocketMeeting/MeetingVideoArea.h"
#include "app/SocketMeeting/MeetingVideoTile.h"
#include "app/SocketMeeting/MeetingViewController.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "platform/capture/ScreenCapturer.h"

#include <QPointer>

#include <chrono>
#include <cstdio>

namespace {

// The comparisons are strict: 30 frames fail and 31 pass.
constexpr std::int64_t kMinFrames = 30;

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Rounds instead of cutting off, so a product that lands just under a whole number does not lose a
// millisecond; 0.6 gives 600.
std::chrono::milliseconds ms(double seconds)
{
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

} // namespace

// Camera leaves the switch by break, so the final return also covers a value outside the enum.
// Having no default lets a compiler warn when a new mode is not handled.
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

// Looks the text up through rawValue(), so the two directions cannot disagree. A new mode must be
// added to this list as well. The comparison is case-sensitive: "Share" gives no mode.
std::optional<MeetingSelfCheck::Mode> MeetingSelfCheck::modeFromRawValue(const QString &raw)
{
    for (Mode mode : {Mode::share, Mode::view, Mode::camera})
        if (rawValue(mode) == raw)
            return mode;
    return std::nullopt;
}

std::optional<double> MeetingSelfCheck::stopTime(Mode mode, std::optional<double> stopAfter, double seconds)
{
    // With seconds at 10, a stop at 6 is kept, while 0 or 10 gives none. The stop has to come
    // before the final step, which checks what the stop left behind.
    if (mode != Mode::share || !stopAfter || *stopAfter <= 0 || *stopAfter >= seconds)
        return std::nullopt;
    return stopAfter;
}

// Leaves restored at its default of true; run() overwrites it when the share had a stop time.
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
    // Makes the order independent of the tile container. It sorts as text, so "10:" comes before
    // "9:".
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
    // Without a stop time restored is still true, so the frame count alone decides. With one, the
    // frames must have been sent before the stop.
    return facts.sentScreen > kMinFrames && facts.restored;
}

// The verdict at the end comes from passes() on the same facts that run() uses for the exit code,
// so the two agree.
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

bool MeetingSelfCheck::shareRestored(MeetingViewController &view)
{
    const MeetingSharePart &share = view.share();
    // window() returns the widget itself when it sits in no other window; that counts as having no
    // meeting window, and the result is false.
    QWidget *window = view.window() != &view ? view.window() : nullptr;
    const auto shows = [](QWidget *w) { return w && w->isVisible(); };
    return !view.client().isScreenOn() && window && !window->isMinimized() && !shows(share.shareOverlayWindow()) &&
           !shows(share.shareHudWindow()) && !shows(share.shareControlWindow());
}

namespace {

// Loads the sources, starts sharing one of them, then puts up the local tile. With no source it
// only prints a line and returns; the final step of run() still ends the check.
void shareStep(MeetingViewController &view, qv::Scheduler &scheduler)
{
    MeetingClient &client = view.client();
    const std::shared_ptr<qv::capture::ScreenCapturer> capturer = client.screenCapturer();
    if (!capturer->isSupported()) {
        std::fputs("MEETING_SELFCHECK no screen source (无法读取屏幕)\n", stdout);
        std::fflush(stdout);
        return;
    }
    QPointer<MeetingViewController> held(&view);
    MeetingScreenCapture::loadSources(capturer, [held, &scheduler](std::vector<MeetingScreenSource> sources) {
        if (!held)
            return;
        if (sources.empty()) {
            std::fputs("MEETING_SELFCHECK no screen source (无法读取屏幕)\n", stdout);
            std::fflush(stdout);
            return;
        }
        // The first source is the fallback, and the first display replaces it: for window,
        // display, display the second entry is taken.
        MeetingScreenSource source = sources.front();
        for (const MeetingScreenSource &candidate : sources)
            if (candidate.kind == MeetingScreenSource::Kind::display) {
                source = candidate;
                break;
            }
        held->share().setCurrentShareSource(source);
        held->client().startScreenShare(source);
        // The tile waits for the share to be running, and a share that failed or was stopped by
        // then gets none. As this step starts at 2.2 s, the tile comes at 3.4 s at the earliest.
        scheduler.after(ms(1.2), qv::mainExecutor(), [held, title = source.title] {
            if (held && held->client().isScreenOn())
                held->videoArea().showLocalShareTile(title);
        });
    });
}

} // namespace

// The scheduler is captured by reference and must outlive the steps. As the timers are
// independent, seconds should leave room after the 2.2 s step, or the result is taken before any
// media has started.
void MeetingSelfCheck::run(MeetingViewController &view, Mode mode, double seconds, std::optional<double> stopAfter,
                           qv::Scheduler &scheduler, std::function<void()> markCleanExit,
                           std::function<void(int)> finish)
{
    QPointer<MeetingViewController> weak(&view);
    qv::Executor &main = qv::mainExecutor();
    const std::optional<double> stop = stopTime(mode, stopAfter, seconds);
    scheduler.after(ms(0.6), main, [weak] {
        if (weak)
            weak->decision().join();
    });
    scheduler.after(ms(2.2), main, [weak, mode, &scheduler] {
        if (!weak)
            return;
        if (mode == Mode::share) {
            shareStep(*weak, scheduler);
        } else if (mode == Mode::view) {
            weak->client().setMuted(true);
        } else {
            weak->client().setMuted(false);
            weak->client().startCamera();
        }
    });
    if (stop)
        scheduler.after(ms(*stop), main, [weak] {
            if (!weak)
                return;
            quorvaneDebugLog(QStringLiteral("selfcheck: 到点停止共享(核对窗口恢复/浮层收掉)"));
            weak->client().stopScreenShare();
            // shareStep() put this tile up by hand, so it is taken down by hand too. If the stop
            // comes before the tile is due, the isScreenOn() test there keeps it from appearing
            // afterwards.
            weak->videoArea().removeScreenTile();
        });
    scheduler.after(ms(seconds), main,
                    [weak, mode, stop, markCleanExit = std::move(markCleanExit), finish = std::move(finish)] {
                        markCleanExit();
                        if (!weak)
                            return finish(1);
                        Facts facts = factsOf(mode, *weak);
                        // Checked only after a planned stop: a share still running at the end
                        // would make shareRestored() false and fail a good run.
                        if (stop) {
                            facts.restored = shareRestored(*weak);
                            const MeetingSharePart &share = weak->share();
                            QWidget *window = weak->window() != weak.data() ? weak->window() : nullptr;
                            const auto shows = [](QWidget *w) { return w && w->isVisible(); };
                            quorvaneDebugLog(QStringLiteral("selfcheck: 停止共享后 restored=") + flag(facts.restored) +
                                             QStringLiteral(" mini=") + flag(!window || window->isMinimized()) +
                                             QStringLiteral(" bar=") + flag(shows(share.shareControlWindow())) +
                                             QStringLiteral(" hud=") + flag(shows(share.shareHudWindow())));
                        }
                        std::fputs((resultLine(facts) + QLatin1Char('\n')).toUtf8().constData(), stdout);
                        // Flushed before finish(), which may end the process at once; output sent
                        // to a pipe or file would otherwise still sit in the buffer.
                        std::fflush(stdout);
                        finish(passes(facts) ? 0 : 1);
                    });
}
