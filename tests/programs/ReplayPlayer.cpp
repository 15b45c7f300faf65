// The native replay player's window on three numbered clips (screen at 0 s, host at 1 s,
// participant at 2 s of a 12 s timeline), for tests that drive it as a user would on a real X
// server:
//   replay_player <media base address> <directory for pictures>
// Once every tile shows a picture, or has failed to load, the player is paused and the program
// prints, one line each: "at <control> X Y" (centres in the window's content; "rail-6000" is the
// first rail at 6 s, "track-3000" the progress track at 3 s, "rails" the rails' top-left corner),
// "pip host X Y W H in W H" (the host camera on the stage), "minutes-top Y scroll S" (where the
// minutes' first line stands in their view, and its scroll), "placeholder <role> <text>" (what a
// tile's placeholder shows), "issues none" or "issues <texts>" (the stage's layout check) and then
// "placed <n>"; again after each change of them. Beside those come "frames <position> <screen>
// <host> <participant>" whenever every tile has settled on a picture (the frame numbers they
// show), "log <line>" and "report <message>" as the engine writes them, "copy-title <text>" and
// "focus on|off" as they change, and "closed players <n>" (media players still open) when the
// window closes; the program then ends with 0. Each placement also writes the window's picture as
// desktop-<tab or focus>.png. A line "layout <where>" on standard input is answered with the
// layout check's findings.
#include "app/Replay/ReplayScrubSlider.h"
#include "app/Replay/Views/ReplayControlsBar.h"
#include "app/Replay/Views/ReplayLayout.h"
#include "app/Replay/Views/ReplayMinutesPane.h"
#include "app/Replay/Views/ReplayPlayerView.h"
#include "app/Replay/Views/ReplayPlayerWindow.h"
#include "app/Replay/Views/ReplayRailsView.h"
#include "app/Replay/Views/ReplaySidePanel.h"
#include "app/Replay/Views/ReplayStageView.h"
#include "app/Replay/Views/ReplayTabBarView.h"
#include "app/Replay/Views/ReplayTabItemView.h"
#include "app/Replay/Views/ReplayTabsView.h"
#include "app/Replay/Views/ReplayTileView.h"
#include "app/Replay/Views/ReplayTimelinePane.h"
#include "app/Replay/Views/ReplayTranscriptPane.h"
#include "app/Replay/Views/ReplayTranscriptRowView.h"
#include "app/Replay/Views/ReplayVideoView.h"
#include "platform/base/Clock.h"
#include "platform/media/FfmpegMediaPlayer.h"
#include "tests/fixtures/LayoutCheck.h"
#include "tests/fixtures/NumberedClips.h"
#include "tests/fixtures/ProbeLines.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>

#include <map>

namespace {

using qv::test::point;
using qv::test::say;

constexpr std::int64_t kZero = 1'789'000'000'000;
constexpr std::int64_t kOffsets[3] = {0, 1000, 2000};

// Counts the players the engine has open.
class CountingFactory final : public qv::media::MediaPlayerFactory {
public:
    std::unique_ptr<qv::media::MediaPlayer> open(const QUrl &url) override
    {
        struct Counted final : qv::media::MediaPlayer {
            Counted(std::unique_ptr<qv::media::MediaPlayer> p, int &live)
                : inner(std::move(p))
                , live(live)
            {
                ++live;
            }
            ~Counted() override { --live; }
            qv::media::MediaStatus status() const override { return inner->status(); }
            QString errorText() const override { return inner->errorText(); }
            qv::media::MediaFailure failure() const override { return inner->failure(); }
            double durationSeconds() const override { return inner->durationSeconds(); }
            double currentTimeSeconds() const override { return inner->currentTimeSeconds(); }
            float rate() const override { return inner->rate(); }
            void setRate(float r) override { inner->setRate(r); }
            void playImmediately(float r) override { inner->playImmediately(r); }
            void pause() override { inner->pause(); }
            void setVolume(float v) override { inner->setVolume(v); }
            void setMuted(bool m) override { inner->setMuted(m); }
            void seek(std::int64_t ms, std::function<void(bool)> done) override { inner->seek(ms, std::move(done)); }
            QImage currentPicture() const override { return inner->currentPicture(); }
            std::unique_ptr<qv::media::MediaPlayer> inner;
            int &live;
        };
        return std::make_unique<Counted>(real.open(url), live);
    }

    qv::media::FfmpegMediaPlayerFactory real {qv::SystemClock::shared()};
    int live = 0;
};

ReplayPayload clipsPayload(const QString &base)
{
    ReplayPayload payload;
    payload.roomId = QStringLiteral("r-clips");
    payload.roomName = QStringLiteral("数字时钟课");
    payload.replayUrl = QStringLiteral("https://replay.example/r-clips");
    payload.timeline = ReplayTimeline {};
    payload.timeline->zeroAtMs = kZero;
    payload.timeline->durationMs = 12000;
    const char *roles[3] = {"screen", "host", "participant"};
    // Labels wider than the rails' 52 pt label column.
    const char *labels[3] = {"投屏画面", "主持人画面", "参会者画面"};
    for (int i = 0; i < 3; ++i) {
        ReplayVariant v;
        v.kind = QStringLiteral("video");
        v.finalized = true;
        v.viewUrl = base + QString::fromLatin1(roles[i]) + QStringLiteral(".mp4");
        ReplaySegment seg;
        seg.key = QString::fromLatin1(roles[i]);
        seg.participant = seg.key;
        seg.offsetMs = kZero + kOffsets[i];
        seg.endMs = kZero + kOffsets[i] + 12000;
        seg.primary = v.kind;
        seg.variants = {v};
        ReplayTile tile;
        tile.role = seg.key;
        tile.label = QString::fromUtf8(labels[i]);
        tile.segments = {seg};
        payload.tiles.push_back(tile);
    }
    ReplayTranscriptLine line;
    line.offsetMs = 9000;
    line.name = QStringLiteral("王老师");
    line.text = QStringLiteral("第九秒：请看屏幕上的数字。");
    ReplayTranscriptLine untimed;
    untimed.name = QStringLiteral("学生");
    untimed.text = QStringLiteral("这一句没有时间。");
    payload.transcript = ReplayTranscript {};
    payload.transcript->lines = {line, untimed};
    // Longer than the minutes pane.
    QString minutes =
        QStringLiteral("# 课堂纪要\n- 认识 **二进制** 数字\n\n| 环节 | 时长 |\n|---|---|\n| 讲解 | `6 s` |\n\n");
    for (int second = 1; second <= 12; ++second)
        minutes += QStringLiteral("- 第 %1 秒:屏幕上的数字是 %1\n").arg(second);
    payload.minutes = ReplayMinutes {minutes, QStringLiteral("2026-12-19 10:00"), {}};
    return payload;
}

QString center(QWidget *widget, QWidget *window)
{
    return point(widget->mapTo(window, widget->rect().center()));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    qv::test::LayoutCheck::answerOnStandardInput();
    if (argc < 3) {
        say(QStringLiteral("usage: replay_player <media base address> <directory for pictures>"));
        return 2;
    }
    const QString base = QString::fromLocal8Bit(argv[1]);
    const QDir shots(QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(shots.path());

    CountingFactory players;
    ReplayEngineServices services {qv::SystemClock::shared(), qv::QtScheduler::shared(), players,
                                   [](const QString &line) { say(QStringLiteral("log ") + line); },
                                   [](ErrorCategory, const QString &message, const QString &, const QString &,
                                      const qv::json::Json &) { say(QStringLiteral("report ") + message); }};
    auto *window = new ReplayPlayerWindow(services, clipsPayload(base), QStringLiteral("数字时钟课"),
                                          QStringLiteral("三路画面 · 12 秒"), QStringLiteral("host"), false);
    window->setAttribute(Qt::WA_DeleteOnClose);
    ReplayPlayerView *view = window->playerView();
    ReplayPlayerEngine &engine = view->engine();
    ReplayStageView *stage = view->stage();
    window->onClosed = [&players] {
        say(QStringLiteral("closed players %1").arg(players.live));
        QTimer::singleShot(0, qApp, [] { qApp->exit(0); });
    };
    window->show();

    bool ready = false;
    int placements = 0;
    QStringList lastReport;
    QString lastFrames;
    QString lastCopyTitle;
    std::optional<bool> lastFocus;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, window, [&] {
        std::vector<ReplayTileView *> tiles {stage->screenTile()};
        tiles.insert(tiles.end(), stage->pipTiles().begin(), stage->pipTiles().end());
        bool settled = true;
        QStringList frames;
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            const ReplayTileState &state = tiles[i]->tileState();
            const QImage &picture = tiles[i]->videoView()->shownPicture();
            const bool failed = !state.errorNote.isEmpty() && !state.mainPlayer;
            settled =
                settled && (failed || (state.prepared && !state.seeking && !state.pendingSeekMs && !picture.isNull()));
            if (!picture.isNull())
                frames << QString::number(qv::test::clipFrameIndex(picture));
        }
        if (!ready) {
            if (!settled)
                return;
            engine.pause();
            stage->refresh();
            ready = true;
            return;
        }
        if (settled && frames.size() == static_cast<qsizetype>(tiles.size())) {
            const QString line =
                QStringLiteral("frames %1 ").arg(engine.clock().positionMs()) + frames.join(QLatin1Char(' '));
            if (line != lastFrames)
                say(lastFrames = line);
        }
        if (view->copyButton()->text() != lastCopyTitle)
            say(QStringLiteral("copy-title ") + (lastCopyTitle = view->copyButton()->text()));
        if (lastFocus != view->isFocusMode()) {
            lastFocus = view->isFocusMode();
            say(*lastFocus ? QStringLiteral("focus on") : QStringLiteral("focus off"));
        }

        QStringList report;
        ReplaySidePanel *panel = view->sidePanel();
        for (ReplayTabItemView *item : panel->tabBar()->tabs()->items()) {
            if (item->isVisible())
                report << QStringLiteral("at tab-") + rawValue(item->tab) + QLatin1Char(' ') + center(item, window);
        }
        ReplayRailsView *rails = panel->timelinePane()->rails();
        if (rails->isVisible()) {
            const QPointF at(ReplayLayout::railX(rails->width(), rails->labelColumn(), 6000, engine.totalMs()),
                             ReplayLayout::railTop(0) + ReplayLayout::kRailRowHeight / 2);
            report << QStringLiteral("at rail-6000 ") + point(rails->mapTo(window, at.toPoint()));
            report << QStringLiteral("at rails ") + point(rails->mapTo(window, QPoint(0, 0)));
        }
        if (QTextBrowser *minutes = panel->minutesPane()->textView(); minutes->isVisible())
            report << QStringLiteral("minutes-top %1 scroll %2")
                          .arg(minutes->cursorRect(QTextCursor(minutes->document())).top())
                          .arg(minutes->verticalScrollBar()->value());
        const auto &rows = panel->transcriptPane()->rows();
        if (!rows.empty() && rows.front()->isVisible())
            report << QStringLiteral("at line-0 ") + center(rows.front(), window);
        ReplayTileView *host = stage->pipTiles().front();
        if (host->isVisible()) {
            report << QStringLiteral("at pip-host ") + center(host->headerView(), window);
            report << QStringLiteral("pip host %1 %2 %3 %4 in %5 %6")
                          .arg(host->x())
                          .arg(host->y())
                          .arg(host->width())
                          .arg(host->height())
                          .arg(stage->width())
                          .arg(stage->height());
        }
        for (ReplayTileView *tile : tiles) {
            if (tile->placeholderLabel()->isVisible())
                report << QStringLiteral("placeholder ") + tile->tileState().runtime.tile.role + QLatin1Char(' ') +
                              tile->placeholderLabel()->text();
        }
        ReplayScrubSlider *slider = stage->controls()->slider();
        int trackX = 0;
        while (trackX < slider->width() && slider->valueAt(trackX) < 3000)
            ++trackX;
        report << QStringLiteral("at track-3000 ") + point(slider->mapTo(window, QPoint(trackX, slider->height() / 2)));
        report << QStringLiteral("at focus ") + center(stage->controls()->fullscreenButton(), window);
        if (view->copyButton()->isVisible())
            report << QStringLiteral("at copy ") + center(view->copyButton(), window);
        if (view->closeButton()->isVisible())
            report << QStringLiteral("at close ") + center(view->closeButton(), window);
        const QStringList issues = stage->uiShotIssues();
        report << (issues.isEmpty() ? QStringLiteral("issues none") : QStringLiteral("issues ") + issues.join(" / "));
        if (report == lastReport)
            return;
        lastReport = report;
        for (const QString &line : report)
            say(line);
        const QString name = view->isFocusMode() ? QStringLiteral("focus") : rawValue(panel->selectedTab());
        window->grab().save(shots.filePath(QStringLiteral("desktop-%1.png").arg(name)));
        say(QStringLiteral("placed %1").arg(placements++));
    });
    poll.start(50);
    return app.exec();
}
