// The replay player's widgets on the offscreen platform, over an engine of scripted players on
// virtual time.
#include "app/Replay/ReplayJumpButton.h"
#include "app/Replay/ReplayMenuButton.h"
#include "app/Replay/ReplayPlayerTitles.h"
#include "app/Replay/ReplayScrubSlider.h"
#include "app/Replay/ReplayTheme.h"
#include "app/Replay/Views/ReplayControlsBar.h"
#include "app/Replay/Views/ReplayInfoPane.h"
#include "app/Replay/Views/ReplayInfoRowView.h"
#include "app/Replay/Views/ReplayLayout.h"
#include "app/Replay/Views/ReplayMinutesPane.h"
#include "app/Replay/Views/ReplayPlayerView.h"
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
#include "app/Shared/Cards/ReplayCardTexts.h"
#include "app/Shared/Style/StylePainting.h"
#include "tests/fixtures/FakeMediaPlayer.h"
#include "tests/fixtures/VirtualTime.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using std::nullopt;
using std::optional;

// Absolute start of the lessons in these tests. The virtual clock starts at the same value, so
// lesson time 0 and the clock's first moment agree.
constexpr std::int64_t kZero = 1'789'000'000'000;

// Only the finalized flag depends on ready; the address is filled in either way, so an unready
// variant is refused for being unfinished and not for lacking an address.
ReplayVariant variant(const char *kind, const char *label = "", bool ready = true)
{
    ReplayVariant v;
    v.kind = QString::fromUtf8(kind);
    v.label = QString::fromUtf8(label);
    v.finalized = ready;
    v.viewUrl = QStringLiteral("https://m/%1-%2.mp4").arg(v.kind, v.label);
    return v;
}

// One role string serves as role, key and participant, so a tile is recognised by it everywhere.
// Without variants the tile gets no segment at all, which is how the tests express a role that was
// never recorded.
ReplayTile tile(const char *role, std::vector<ReplayVariant> variants, std::int64_t offset = 0,
                std::int64_t end = 90'000)
{
    ReplayTile t;
    t.role = QString::fromUtf8(role);
    t.label = QStringLiteral("标签-") + t.role;
    if (!variants.empty()) {
        ReplaySegment s;
        s.key = t.role;
        s.participant = t.role;
        s.offsetMs = kZero + offset;
        s.endMs = kZero + end;
        // The front variant is read here, before the next line moves the vector away. With the
        // order reversed this would read from an emptied vector.
        s.primary = variants.front().kind;
        s.variants = std::move(variants);
        t.segments = {s};
    }
    return t;
}

// Leaving the timeline out makes the players independent of each other: the stage then has no
// common controls bar, and the rails are hidden.
ReplayPayload payload(std::vector<ReplayTile> tiles, bool timeline = true)
{
    ReplayPayload p;
    p.roomId = QStringLiteral("r-1");
    p.roomName = QStringLiteral("三年级数学");
    if (timeline) {
        p.timeline = ReplayTimeline {};
        p.timeline->zeroAtMs = kZero;
        p.timeline->durationMs = 90'000;
    }
    p.tiles = std::move(tiles);
    return p;
}

// The screen runs from 20 to 60 s, the host for the whole 90 s and the participant from 50 s on.
// Their different starts let one seek choose who is on: at 5 s it is the host alone, at 30 s host
// and screen.
ReplayPayload threeTiles()
{
    return payload({tile("screen", {variant("video")}, 20'000, 60'000), tile("host", {variant("video")}),
                    tile("participant", {variant("video")}, 50'000)});
}

// Owns the virtual time, the scripted players and the log that the engines work with. They are
// members, so they are destroyed after the engines and views that a test creates in its body.
class ReplayPlayerViewsTest : public ::testing::Test {
protected:
    ReplayEngineServices services()
    {
        // The virtual time is handed over twice, so both time services advance together. Log lines
        // are kept for the logging test, and error reports are dropped.
        return {time, time, players, [this](const QString &line) { log.push_back(line); },
                [](ErrorCategory, const QString &, const QString &, const QString &, const qv::json::Json &) {}};
    }
    std::unique_ptr<ReplayPlayerEngine> engine(ReplayPayload p, bool preview = true)
    {
        return std::make_unique<ReplayPlayerEngine>(services(), std::move(p), QStringLiteral("host"), preview);
    }

    qv::test::VirtualTime time {kZero};
    qv::test::FakeMediaPlayerFactory players;
    std::vector<QString> log;
};

// Configuring the bar writes the player's state into its widgets, except for the slider while the
// user holds it. The first half checks that mapping, the second half a complete press, hold and
// release.
TEST_F(ReplayPlayerViewsTest, controlsBarFollowsThePlayerAndKeepsTheUsersValueWhileDragging)
{
    ReplayControlsBar bar;
    bar.resize(700, 56);
    EXPECT_EQ(bar.rateButton()->selectedIndex, 4);
    EXPECT_EQ(bar.soundButton()->menuHeader(), QStringLiteral("声音只出一路"));
    EXPECT_EQ(bar.sizeHint().height(), 54);

    // "board" is not among the entries of the sound menu, so the selection falls to 3, the mute
    // entry, while the pill still shows the given name and the sound icon. A role of nullopt
    // selects 3 too, but with the mute title and icon.
    bar.configure(true, 65'000, 90'000, 1.1F, QStringLiteral("board"), true);
    EXPECT_TRUE(bar.showsPause());
    EXPECT_EQ(bar.playButton()->toolTip(), QStringLiteral("暂停"));
    EXPECT_EQ(bar.clockLabel()->text(), replayFmtClock(65'000) + QStringLiteral(" / ") + replayFmtClock(90'000));
    EXPECT_EQ(bar.slider()->maximum(), 90'000);
    EXPECT_EQ(bar.slider()->value(), 65'000);
    EXPECT_EQ(bar.rateButton()->selectedIndex, 4);
    EXPECT_EQ(bar.rateButton()->text(), ReplayPlayerTitles::rateTitle(1.1F));
    EXPECT_EQ(bar.soundButton()->selectedIndex, 3);
    EXPECT_EQ(bar.soundButton()->text(), QStringLiteral("board"));
    EXPECT_EQ(bar.soundButton()->pillIcon(), InClassIcon::sound);
    EXPECT_EQ(bar.fullscreenButton()->toolTip(), QStringLiteral("退出全屏"));

    // A duration of 0 still gives the slider a range of 0 to 1, and the position of 5000 is cut to
    // that maximum.
    bar.configure(false, 5000, 0, 0.5F, nullopt, false);
    EXPECT_FALSE(bar.showsPause());
    EXPECT_EQ(bar.playButton()->toolTip(), QStringLiteral("播放"));
    EXPECT_EQ(bar.slider()->maximum(), 1);
    EXPECT_EQ(bar.slider()->value(), 1);
    EXPECT_EQ(bar.rateButton()->selectedIndex, 6);
    EXPECT_EQ(bar.soundButton()->selectedIndex, 3);
    EXPECT_EQ(bar.soundButton()->text(), QStringLiteral("静音"));
    EXPECT_EQ(bar.soundButton()->pillIcon(), InClassIcon::volumeOff);
    EXPECT_EQ(bar.fullscreenButton()->toolTip(), QStringLiteral("全屏"));

    // A press on the slider starts a scrub: the engine's ticks no longer move the knob.
    std::vector<std::string> calls;
    std::vector<double> values;
    bar.onScrubBegin = [&] { calls.push_back("begin"); };
    bar.onSliderChange = [&](double v) { values.push_back(v); };
    bar.onSliderEnd = [&] { calls.push_back("end"); };
    bar.configure(false, 0, 90'000, 1, QStringLiteral("host"), false);
    bar.show();
    // The press itself moves the knob, so the held value is read after it. The later call with
    // 80,000 must leave that value alone.
    QTest::mousePress(bar.slider(), Qt::LeftButton, {}, bar.slider()->rect().center());
    EXPECT_TRUE(bar.dragging());
    const int held = bar.slider()->value();
    bar.configure(true, 80'000, 90'000, 1, QStringLiteral("host"), false);
    EXPECT_EQ(bar.slider()->value(), held);
    QTest::mouseRelease(bar.slider(), Qt::LeftButton, {}, bar.slider()->rect().center());
    EXPECT_FALSE(bar.dragging());
    EXPECT_EQ(calls, (std::vector<std::string> {"begin", "end"}));
    ASSERT_FALSE(values.empty());
    // The last value reported to the callback has to be the one the knob stood on, since that is
    // where the player will be sent.
    EXPECT_EQ(values.back(), held);
    // Once the drag is over, the same call that was ignored before moves the knob again.
    bar.configure(true, 80'000, 90'000, 1, QStringLiteral("host"), false);
    EXPECT_EQ(bar.slider()->value(), 80'000);
}

// Goes the whole way from a mouse click to the engine's position, in a view that is shown and laid
// out so that the slider has its real width.
TEST_F(ReplayPlayerViewsTest, aClickOnTheProgressTrackSeeksThePlayerThere)
{
    ReplayPlayerView view(services(), threeTiles(), QStringLiteral("三年级数学"), {}, {}, false);
    view.resize(1320, 860);
    view.show();
    ReplayPlayerEngine &eng = view.engine();
    ReplayScrubSlider *slider = view.stage()->controls()->slider();
    // On a very narrow slider one pixel would stand for too much time for the 1000 ms tolerance
    // below to hold.
    ASSERT_GT(slider->width(), 200);
    // The later position comes first, so the second click proves that seeking backwards works as
    // well.
    for (const std::int64_t wanted : {60'000, 30'000}) {
        SCOPED_TRACE(wanted);
        int x = 0;
        // Searches for the first pixel whose value reaches the wanted time. A pixel covers many
        // milliseconds, so the checks compare with the value of that pixel and not with the round
        // number.
        while (x < slider->width() && slider->valueAt(x) < wanted)
            ++x;
        const int target = slider->valueAt(x);
        ASSERT_NEAR(target, wanted, 1000);
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(x, slider->height() / 2));
        // A click is a press and a release, so the scrub it began must be finished by now.
        EXPECT_FALSE(eng.scrubbing());
        EXPECT_EQ(eng.positionMs(), target);
        EXPECT_EQ(slider->value(), target);
    }
}

// The two menus treat an index outside their tables differently: the rate ignores it, the sound
// takes it as mute. Muting is reported to the owner as nullopt.
TEST_F(ReplayPlayerViewsTest, pillPicksSetTheirTitlesAndOutOfRangeSoundIndexesMute)
{
    ReplayControlsBar bar;
    std::vector<float> rates;
    std::vector<optional<QString>> sounds;
    bar.onRate = [&](float r) { rates.push_back(r); };
    bar.onSound = [&](const optional<QString> &role) { sounds.push_back(role); };
    bar.rateButton()->pick(2);
    EXPECT_EQ(bar.rateButton()->text(), QStringLiteral("1.5×"));
    bar.rateButton()->pick(7);
    bar.rateButton()->pick(-1);
    // The picks of 7 and -1 have neither called back nor changed the title, so the one entry comes
    // from index 2.
    EXPECT_EQ(rates, std::vector<float> {1.5F});
    EXPECT_EQ(bar.rateButton()->text(), QStringLiteral("1.5×"));

    struct Case {
        int index;
        optional<QString> role;
        const char *title;
        InClassIcon icon;
    };
    // Sounding and muted picks alternate, so every step has to change the title and the icon and
    // none can pass on what the step before left behind.
    const std::vector<Case> cases = {
        {1, QStringLiteral("participant"), "参会者声音", InClassIcon::sound},
        {3, nullopt, "静音", InClassIcon::volumeOff},
        {0, QStringLiteral("host"), "主持人声音", InClassIcon::sound},
        {9, nullopt, "静音", InClassIcon::volumeOff},
        {2, QStringLiteral("screen"), "投屏声音", InClassIcon::sound},
        // Below the table counts like above it.
        {-1, nullopt, "静音", InClassIcon::volumeOff},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        // Emptied for each case, so the comparison also proves that a pick calls back exactly
        // once.
        sounds.clear();
        bar.soundButton()->pick(c.index);
        EXPECT_EQ(sounds, std::vector<optional<QString>> {c.role});
        EXPECT_EQ(bar.soundButton()->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(bar.soundButton()->pillIcon(), c.icon);
    }
}

// Tile views draw from the engine's tile state when refreshed. The test therefore changes that
// state directly and refreshes, without having to bring a player into each condition.
TEST_F(ReplayPlayerViewsTest, tilesShowTheirRolesEmptyTextsStatusColoursAndVariants)
{
    struct Empty {
        const char *role;
        bool compact;
        const char *title, *hint;
    };
    // The text depends on the role and on the size. "board" stands for a role without texts of its
    // own, which gets the general wording.
    const std::vector<Empty> empties = {
        {"screen", false, "这节课没有投屏画面", "主持人没有共享屏幕；主持人/参会者摄像头在右下角浮窗。"},
        {"screen", true, "暂无投屏", "这一路还没有可播放的投屏内容"},
        {"host", false, "这节课没有主持人的画面", "主持人这一路没有录到内容。"},
        {"host", true, "暂无录像", "主持人这一路还没有可播放的录课"},
        {"participant", false, "这节课没有参会者的画面", "参会者这一路没有录到内容。"},
        {"participant", true, "暂无录像", "参会者这一路还没有可播放的录课"},
        {"board", false, "这一路没有录课内容", "这一路还没有可播放的录制。"},
        {"board", true, "暂无录像", "这一路还没有可播放的录课"},
    };
    for (const Empty &e : empties) {
        SCOPED_TRACE(std::string(e.role) + (e.compact ? " compact" : " full"));
        auto eng = engine(payload({tile(e.role, {})}));
        ReplayTileView view(*eng->tiles()[0], *eng, time, true, e.compact);
        // The compact size includes the 26 pt header. The text widths below follow from these
        // sizes: 240 - 20 = 220 and 640 - 48 = 592.
        view.resize(e.compact ? 240 : 640, e.compact ? 161 : 360);
        view.refresh();
        EXPECT_FALSE(view.emptyTitleLabel()->isHidden());
        EXPECT_EQ(view.emptyTitleLabel()->text(), QString::fromUtf8(e.title));
        EXPECT_EQ(view.emptyHintLabel()->text(), QString::fromUtf8(e.hint));
        EXPECT_EQ(view.emptyTitleLabel()->width(), e.compact ? 220 : 592);
        // The hint stands above the title.
        EXPECT_LT(view.emptyHintLabel()->geometry().bottom(), view.emptyTitleLabel()->geometry().top());
        // A tile without segments has nothing to show, so no video widget is made for it.
        EXPECT_EQ(view.videoView(), nullptr);
    }
    for (const auto &[status, color] :
         std::vector<std::pair<const char *, QColor>> {{"播放中", ReplayTheme::ok()},
                                                       {"未开始", ReplayTheme::warn()},
                                                       {"待补传", ReplayTheme::warn()},
                                                       {"补传中", ReplayTheme::warn()},
                                                       {"放不出来", ReplayTheme::danger()},
                                                       {"已结束", ReplayTheme::danger()},
                                                       {"就绪", ReplayTheme::stageMuted()},
                                                       {"", ReplayTheme::stageMuted()}}) {
        // The last two entries, a status without a colour of its own and an empty one, fall to the
        // muted colour.
        EXPECT_EQ(replayTileStatusColor(QString::fromUtf8(status)), color) << status;
    }

    // A failed tile's placeholder is in the danger colour; one not started in the soft colour.
    auto eng = engine(payload(
        {tile("host", {variant("video", "原画"), variant("video_low", ""), variant("audio", "", false)})}, false));
    // A reference to the engine's own tile, so that what is written here is what the view reads at
    // its next refresh.
    ReplayTileState &state = *eng->tiles()[0];
    ReplayTileView view(state, *eng, time, false, true);
    view.resize(240, 161);
    ASSERT_NE(view.videoView(), nullptr);
    // The colour of the placeholder depends on the error note and not on its text: further down
    // only the note is cleared and the status changed, and the same placeholder turns from danger
    // to soft.
    state.placeholder = QStringLiteral("这一路暂时放不出来:坏了");
    state.errorNote = QStringLiteral("坏了");
    state.statusText = QStringLiteral("放不出来");
    view.refresh();
    EXPECT_FALSE(view.placeholderLabel()->isHidden());
    EXPECT_TRUE(view.emptyTitleLabel()->isHidden());
    EXPECT_EQ(view.placeholderLabel()->palette().color(QPalette::WindowText), ReplayTheme::danger());
    EXPECT_EQ(view.statusLabel()->text().toStdString(), "放不出来");
    EXPECT_EQ(view.statusLabel()->palette().color(QPalette::WindowText), ReplayTheme::danger());
    state.errorNote.clear();
    state.statusText = QStringLiteral("未开始");
    view.refresh();
    EXPECT_EQ(view.placeholderLabel()->palette().color(QPalette::WindowText), ReplayTheme::stageSoft());
    EXPECT_EQ(view.statusLabel()->palette().color(QPalette::WindowText), ReplayTheme::warn());

    // Two ready variants are offered, the unlabelled one by its kind, the main one selected.
    EXPECT_TRUE(view.variantPopup()->isHidden());
    // The menu belongs to the active segment, so it stays hidden until there is one, however many
    // variants the segment has.
    state.runtime.activeIndex = 0;
    state.runtime.segments[0].pickedKind = QStringLiteral("video_low");
    view.refresh();
    EXPECT_FALSE(view.variantPopup()->isHidden());
    // The audio variant is unfinished and is left out, so the menu's indexes count ready variants
    // only. Index 0 is video and index 1 video_low.
    ASSERT_EQ(view.variantPopup()->count(), 2);
    EXPECT_EQ(view.variantPopup()->itemText(0), QStringLiteral("原画"));
    EXPECT_EQ(view.variantPopup()->itemText(1), QStringLiteral("video_low"));
    EXPECT_EQ(view.variantPopup()->currentIndex(), 1);
    // Choosing an entry stores its kind in the segment, not its index. An index beyond the menu,
    // like 5 below, leaves the stored kind as it is.
    view.variantChanged(0);
    EXPECT_EQ(state.runtime.segments[0].pickedKind, QStringLiteral("video"));
    view.variantChanged(5);
    EXPECT_EQ(state.runtime.segments[0].pickedKind, QStringLiteral("video"));

    // Without a timeline a playable tile has its own play button and time.
    EXPECT_FALSE(view.localPlayButton()->isHidden());
    EXPECT_EQ(view.localPlayButton()->text(), QStringLiteral("播放"));
    EXPECT_EQ(view.localTimeLabel()->text(), replayFmtClock(0));
    // With a common timeline the stage's controls play all tiles together, so a tile must not
    // offer a button of its own.
    auto timed = engine(threeTiles());
    ReplayTileView timedView(*timed->tiles()[1], *timed, time, true, true);
    EXPECT_TRUE(timedView.localPlayButton()->isHidden());
}

// The menu still lists the one ready variant, but a choice of one is no choice, so it is not
// shown.
TEST_F(ReplayPlayerViewsTest, aVariantMenuWithOneReadyVariantStaysHidden)
{
    auto eng = engine(payload({tile("host", {variant("video", "原画"), variant("video_low", "", false)})}));
    ReplayTileState &state = *eng->tiles()[0];
    state.runtime.activeIndex = 0;
    ReplayTileView view(state, *eng, time, true, false);
    EXPECT_TRUE(view.variantPopup()->isHidden());
    EXPECT_EQ(view.variantPopup()->count(), 1);
}

// The camera tiles float over the stage in places computed from its size, until one is dragged.
// From then on the stage keeps the position the user chose, within its edges.
TEST_F(ReplayPlayerViewsTest, stagePlacesCamerasByModeAndKeepsADraggedOneFourPointsInside)
{
    auto eng = engine(threeTiles());
    ReplayStageView stage(*eng, time, true);
    ASSERT_NE(stage.screenTile(), nullptr);
    // The tests below index both entries, and the order is that of the tiles: host first, then
    // participant.
    ASSERT_EQ(stage.pipTiles().size(), 2U);
    // At the preview position the host is on and the participant has not begun.
    ASSERT_TRUE(eng->tiles()[1]->active);
    ASSERT_FALSE(eng->tiles()[2]->active);
    struct Mode {
        QSize size;
        bool bothShown;
    };
    // The host's tile is visible at every size. The participant's, which has not begun, appears at
    // 621 wide but not at 620 or 1200, so its visibility depends on the size of the stage.
    for (const Mode &m : std::vector<Mode> {{{620, 400}, false}, {{621, 400}, true}, {{1200, 600}, false}}) {
        SCOPED_TRACE(m.size.width());
        stage.resize(m.size);
        stage.refresh();
        EXPECT_FALSE(stage.pipTiles()[0]->isHidden());
        EXPECT_EQ(!stage.pipTiles()[1]->isHidden(), m.bothShown);
        EXPECT_TRUE(stage.uiShotIssues().isEmpty()) << stage.uiShotIssues().join(' ').toStdString();
    }

    // The tiles are 190 by 169 with a margin of 10 and a gap of 8. The lower one ends at 600 - 56
    // - 10 = 534 and starts at 365; the upper one starts at 365 - 8 - 169 = 188.
    stage.resize(1000, 600);
    stage.refresh();
    ReplayTileView *host = stage.pipTiles()[0];
    // Above the 56 pt controls bar, up the right edge.
    EXPECT_EQ(host->geometry(), QRect(800, 188, 190, 169));
    EXPECT_EQ(stage.pipTiles()[1]->geometry(), QRect(800, 365, 190, 169));
    ReplayPipHeaderView *header = host->headerView();
    // The header's callbacks are called directly, which gives exact distances without real mouse
    // events.
    header->onDragBegin();
    // Each move is counted from the tile's present place and not from where the drag began. That
    // is why the second call, with 0 across, leaves x at 4 instead of returning it to 800.
    header->onDragMove(-5000, 20);
    EXPECT_EQ(host->pos(), QPoint(4, 208));
    header->onDragMove(0, 9000);
    EXPECT_EQ(host->pos(), QPoint(4, 600 - 169 - 4));
    header->onDragEnd();
    EXPECT_EQ(host->pos(), QPoint(4, 427));
    stage.refresh();
    // One more point of height would allow y 428, but the dragged tile stays at 427: a refresh or
    // a resize must not put it back or push it along.
    stage.resize(1000, 601);
    stage.refresh();
    EXPECT_EQ(host->pos(), QPoint(4, 427));
    EXPECT_TRUE(stage.uiShotIssues().isEmpty());

    // The jump capsule offers the share's start while it is not on screen.
    EXPECT_EQ(stage.jumpTarget(), nullopt);
    // 5 s lies before the share's start at 20 s, so the capsule has somewhere to lead. At the
    // preview position the share was already on screen.
    eng->seekToAndSync(5000);
    stage.refresh();
    EXPECT_EQ(stage.jumpTarget(), 20'000);
    EXPECT_FALSE(stage.jumpButton()->isHidden());
    EXPECT_EQ(stage.jumpButton()->text, QStringLiteral("跳到投屏开始 · ") + replayFmtClock(20'000));
    // QRect::bottom() is one less than top plus height, hence the + 1 here and in the similar
    // checks.
    EXPECT_EQ(stage.jumpButton()->geometry().bottom() + 1, 601 - 56 - 16);

    // One point short of the stage's width is enough for the layout check to complain. This shows
    // that the empty lists expected elsewhere mean something.
    stage.screenTile()->setGeometry(0, 0, 999, 601);
    EXPECT_EQ(stage.uiShotIssues(), QStringList {QStringLiteral("投屏没有铺满舞台")});
}

// Two kinds of emptiness are told apart: cameras without a screen, and no tiles at all. The first
// also has no timeline, so no controls bar is expected.
TEST_F(ReplayPlayerViewsTest, anEmptyStageExplainsItselfAndAnIndependentOneHasNoBar)
{
    auto cameras = engine(payload({tile("host", {variant("video")})}, false));
    ReplayStageView stage(*cameras, time, true);
    stage.resize(708, 398);
    stage.refresh();
    EXPECT_FALSE(stage.emptyOverlay()->isHidden());
    EXPECT_EQ(stage.emptyTitle()->text(), QStringLiteral("这节课没有投屏画面"));
    EXPECT_EQ(stage.emptyHint()->text(), QStringLiteral("主持人没有共享屏幕；主持人/参会者摄像头在右下角浮窗。"));
    EXPECT_LT(stage.emptyHint()->geometry().bottom(), stage.emptyTitle()->geometry().top());
    EXPECT_EQ(stage.emptyTitle()->width(), 520);
    EXPECT_TRUE(stage.controls()->isHidden());
    EXPECT_TRUE(stage.jumpButton()->isHidden());
    // Without the bar the cameras move down to 10 pt above the stage's bottom edge, instead of
    // keeping 56 pt free.
    EXPECT_EQ(stage.pipTiles()[0]->geometry().bottom() + 1, 398 - 10);

    auto nothing = engine(payload({}));
    // This view is neither resized nor refreshed, so its texts must be in place once it is
    // constructed.
    ReplayStageView empty(*nothing, time, true);
    EXPECT_EQ(empty.emptyTitle()->text(), QStringLiteral("这节课还没有可回放的录制"));
    EXPECT_EQ(empty.emptyHint()->text(), QStringLiteral("录制文件还没生成或已清理。"));
}

TEST_F(ReplayPlayerViewsTest, railsSeekOnTheTrackOnly)
{
    // Labels that fit the 52 pt column.
    ReplayPayload p = threeTiles();
    // Cutting each label to its last three characters keeps the label column at its smallest,
    // which the click positions below are worked out from.
    for (ReplayTile &t : p.tiles)
        t.label = t.label.right(3);
    auto eng = engine(p, false);
    ReplayRailsView rails(*eng);
    // At 454 wide the track runs from x 52 to 452, 400 pt for 90 s.
    rails.resize(454, rails.railsHeight());
    EXPECT_EQ(rails.railsHeight(), 135);
    struct Click {
        int x, y;
        std::int64_t expected;
    };
    // Order matters: the click at 51 is just outside the track and must leave the 45,000 of the
    // click before it. The heights vary because the whole height of the view takes clicks, not
    // just the bars.
    for (const Click &c : std::vector<Click> {{252, 10, 45'000}, {51, 10, 45'000}, {52, 120, 0}, {452, 3, 90'000}}) {
        SCOPED_TRACE(c.x);
        QTest::mouseClick(&rails, Qt::LeftButton, {}, QPoint(c.x, c.y));
        EXPECT_EQ(eng->positionMs(), c.expected);
    }
    auto none = engine(payload({tile("host", {})}));
    EXPECT_EQ(ReplayRailsView(*none).railsHeight(), 65);
}

// The rightmost column holding ink, in an image drawn over transparency; -1 when there is none.
int rightmostInk(const QImage &image, int top, int bottom)
{
    // Goes from right to left, so the first column with any ink is the answer. The row limits are
    // clamped to the image, and the caller may pass a band that reaches beyond it.
    for (int x = image.width() - 1; x >= 0; --x) {
        for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return x;
        }
    }
    return -1;
}

// Compares the rails' picture with each label drawn alone. If a label were clipped or covered by
// its track, its last inked column would differ between the two.
TEST_F(ReplayPlayerViewsTest, railLabelsAreDrawnWholeLeftOfTheirTracks)
{
    ReplayPayload p = threeTiles();
    // The labels grow in length, and the longest sets the column for all three rows, so the
    // shorter ones must not start their tracks earlier than it allows.
    const char *labels[] = {"投屏画面", "主持人画面", "参会者的摄像头画面"};
    for (std::size_t i = 0; i < p.tiles.size(); ++i)
        p.tiles[i].label = QString::fromUtf8(labels[i]);
    auto eng = engine(p, false);
    ReplayRailsView rails(*eng);
    rails.resize(454, rails.railsHeight());
    QImage drawn(rails.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    // The flags leave out the window background that render() draws by default. With it every
    // pixel would be opaque, and the search for ink by alpha would find nothing useful.
    rails.render(&drawn, {}, {}, QWidget::DrawChildren);
    const QFont font = inClassSystemFont(13, true);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(labels[i]);
        // The label alone, as the rails draw it.
        QImage alone(454, 40, QImage::Format_ARGB32_Premultiplied);
        alone.fill(Qt::transparent);
        {
            // The painter lives in its own block so that it has finished with the image before the
            // pixels are read.
            QPainter painter(&alone);
            painter.setFont(font);
            painter.setPen(Qt::black);
            // The baseline is placed at the font's ascent, which puts the text at the top of the
            // image and its start at x 0, like the label in its row.
            painter.drawText(QPointF(0, QFontMetricsF(font).ascent()), p.tiles[i].label);
        }
        const int labelEnd = rightmostInk(alone, 0, alone.height());
        // Guards the comparison: if the font had no glyphs or drew almost nothing, the checks
        // below could pass without showing anything.
        ASSERT_GT(labelEnd, 40);
        // The track's top edge, above the label's ink, starts a few points right of its end.
        const int y = static_cast<int>(ReplayLayout::railTop(i)) + 3;
        int trackStart = 0;
        while (trackStart < drawn.width() && qAlpha(drawn.pixel(trackStart, y)) == 0)
            ++trackStart;
        EXPECT_GE(trackStart, labelEnd + 4);
        // And the label's ink is all there in the rails' picture.
        const int band = static_cast<int>(ReplayLayout::railTop(i)) + 6;
        // Only the part left of the track is searched, so the track's own ink cannot be taken for
        // the label's. Equal columns mean that the label is there to its last stroke.
        EXPECT_EQ(rightmostInk(drawn.copy(0, band, trackStart, 20), 0, 20), labelEnd);
    }
    // A press at the start of the moved track seeks to the beginning, one just left of it does not.
    const int column = static_cast<int>(std::ceil(rails.labelColumn()));
    // This click first moves the player away from 0. Otherwise an ignored click and a seek to the
    // beginning would look the same.
    QTest::mouseClick(&rails, Qt::LeftButton, {}, QPoint(column + 200, 10));
    const std::int64_t moved = eng->positionMs();
    EXPECT_GT(moved, 0);
    QTest::mouseClick(&rails, Qt::LeftButton, {}, QPoint(column - 1, 10));
    EXPECT_EQ(eng->positionMs(), moved);
    QTest::mouseClick(&rails, Qt::LeftButton, {}, QPoint(column, 10));
    EXPECT_EQ(eng->positionMs(), 0);
}

// Walks through the whole side panel: switching panes, then the content of each. The payload is
// made so that every pane has something special to show.
TEST_F(ReplayPlayerViewsTest, sidePanelTabsPanesAndTheScrollingStrip)
{
    ReplayPayload p = threeTiles();
    p.minutesStatus = QStringLiteral("skipped");
    // The first warning is empty and must be dropped, not shown as a blank line; the notice
    // further down has two lines.
    p.timeline->warnings = {QString(), QStringLiteral("主持人端晚到"), QStringLiteral("投屏中断")};
    ReplayTranscriptLine early;
    // A line from just before the lesson's zero. Its row can be pressed, but the seek has to be
    // raised to 0.
    early.offsetMs = -500;
    early.text = QStringLiteral("大家好");
    // Has no offset on purpose, so its row is for reading only.
    ReplayTranscriptLine untimed;
    untimed.text = QStringLiteral("没有时间的一句");
    ReplayTranscriptLine later;
    later.offsetMs = 30'000;
    later.text = QStringLiteral("我们开始");
    p.transcript = ReplayTranscript {};
    p.transcript->lines = {early, untimed, later};
    auto eng = engine(p);
    ReplaySidePanel panel(*eng);
    panel.resize(360, 600);
    panel.show();
    EXPECT_EQ(panel.tabTitles(), QStringList({"会议纪要", "时间轴", "逐字稿", "课程信息"}));
    EXPECT_EQ(panel.selectedTab(), ReplayPanelTab::minutes);
    for (ReplayPanelTab tab : replayPanelTabs)
        EXPECT_EQ(panel.pane(tab)->isHidden(), tab != ReplayPanelTab::minutes);
    EXPECT_EQ(panel.pane(ReplayPanelTab::minutes)->geometry(), QRect(16, 14, 328, 522));

    // show() swaps the pane without calling the tabs' own callback.
    int selections = 0;
    // The panel's own callback is kept and called from the wrapper. Without that the press below
    // would be counted but the pane would not change.
    const auto original = panel.tabBar()->tabs()->onSelect;
    panel.tabBar()->tabs()->onSelect = [&](ReplayPanelTab t) {
        ++selections;
        original(t);
    };
    // Selecting from code goes the other way round, from the panel to the tabs. If it called back,
    // the panel would be asked to show the same tab again.
    panel.show(ReplayPanelTab::info);
    EXPECT_EQ(selections, 0);
    for (ReplayPanelTab tab : replayPanelTabs)
        EXPECT_EQ(panel.pane(tab)->isHidden(), tab != ReplayPanelTab::info);
    for (ReplayTabItemView *item : panel.tabBar()->tabs()->items())
        EXPECT_EQ(item->selected, item->tab == ReplayPanelTab::info);
    EXPECT_EQ(panel.infoPane()->rows().size(), 7U);
    EXPECT_EQ(panel.infoPane()->kicker()->text(), QStringLiteral("课程与录制概览"));
    // A press on a tab goes through the tabs' callback to show().
    QTest::mousePress(panel.tabBar()->tabs()->items()[2], Qt::LeftButton);
    EXPECT_EQ(selections, 1);
    EXPECT_EQ(panel.selectedTab(), ReplayPanelTab::transcript);
    EXPECT_FALSE(panel.transcriptPane()->isHidden());

    // The minutes: the sentence of their state, rendered again only when state or text changes.
    ReplayMinutesPane *minutes = panel.minutesPane();
    EXPECT_EQ(minutes->kicker()->text(), QStringLiteral("AI 纪要 · 暂无"));
    EXPECT_EQ(minutes->textView()->document()->toPlainText(),
              QStringLiteral("这节课没有可用的转写内容，无法生成 AI 纪要。"));
    EXPECT_TRUE(minutes->textView()->isReadOnly());
    // Nothing has changed since the pane was built, so the call reports that it did no work.
    EXPECT_FALSE(minutes->render(nullopt, ReplayMinutesState::skipped));
    const ReplayMinutes md {QStringLiteral("# 纪要\n- 一"), {}, {}};
    EXPECT_TRUE(minutes->render(md, ReplayMinutesState::ready));
    EXPECT_FALSE(minutes->render(md, ReplayMinutesState::ready));
    // The same minutes with another state are rendered again, and the state wins over the text:
    // the failure sentence replaces the minutes that were passed in.
    EXPECT_TRUE(minutes->render(md, ReplayMinutesState::failed));
    EXPECT_EQ(minutes->textView()->document()->toPlainText(),
              QStringLiteral("AI 纪要生成失败，请稍后重试；多次失败请联系课程管理员重新生成。"));
    // A ready state without minutes is possible too and gets a sentence of its own instead of an
    // empty page.
    EXPECT_TRUE(minutes->render(nullopt, ReplayMinutesState::ready));
    EXPECT_EQ(minutes->textView()->document()->toPlainText(), QStringLiteral("这节课暂无 AI 纪要。"));

    // The timeline: rails on top, then the non-empty warnings on their own lines.
    ReplayTimelinePane *timeline = panel.timelinePane();
    panel.show(ReplayPanelTab::timeline);
    EXPECT_EQ(timeline->kicker()->text(), QStringLiteral("按时间分段 · 点击轨道跳到对应画面"));
    EXPECT_FALSE(timeline->rails()->isHidden());
    EXPECT_EQ(timeline->rails()->geometry(), QRect(0, 28, 328, 135));
    EXPECT_EQ(timeline->notice()->text(), QStringLiteral("主持人端晚到\n投屏中断"));
    // The notice follows the rails: 28 for the kicker, 135 for three rows, and a gap of 8.
    EXPECT_EQ(timeline->notice()->y(), 28 + 135 + 8);

    // The transcript: rows with an offset seek (never before 0); the untimed row ignores presses.
    std::vector<std::int64_t> seeks;
    // Replacing the callback records the requested times instead of moving the player.
    panel.transcriptPane()->onSeekMs = [&](std::int64_t ms) { seeks.push_back(ms); };
    const auto &rows = panel.transcriptPane()->rows();
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(panel.transcriptPane()->kicker()->text(), QStringLiteral("逐字稿 · 3 句 · 点击跳到对应画面"));
    for (ReplayTranscriptRowView *row : rows)
        QTest::mousePress(row, Qt::LeftButton);
    // Three rows were pressed but two seeks arrived: -500 became 0, and the untimed row sent
    // nothing.
    EXPECT_EQ(seeks, (std::vector<std::int64_t> {0, 30'000}));
    EXPECT_FALSE(rows[1]->seekable);
    EXPECT_EQ(rows[1]->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(rows[0]->cursor().shape(), Qt::PointingHandCursor);
    // Shown again first, so that the rows have been laid out at the pane's real width before they
    // are measured.
    panel.show(ReplayPanelTab::transcript);
    EXPECT_EQ(rows[0]->width(), 328);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_GE(rows[i]->height(), 44);
        // The rows stand directly under one another, so each height decides where all later rows
        // begin.
        EXPECT_EQ(rows[i]->y(), i == 0 ? 0 : rows[i - 1]->geometry().bottom() + 1);
    }
}

// The words of every row begin in the same column, so the time's label has to be wide enough for a
// full clock time with seconds, and not only for a short one.
TEST_F(ReplayPlayerViewsTest, aTranscriptRowShowsAWholeClockTimeAndStartsItsWordsEightBeyondIt)
{
    // A line the timeline could not place shows the clock time of its own moment.
    ReplayTranscriptRowView row({QStringLiteral("2026-10-07 10:21:10"), std::nullopt, QStringLiteral("10:21:10"),
                                 QStringLiteral("host"), QStringLiteral("王老师"),
                                 QStringLiteral("这一段转写没有对上时间轴,只能阅读。"), QStringLiteral("m4")},
                                false);
    row.resize(328, 44);
    row.show();
    // Finds a label by the start of its text, because the row is reached here only through its
    // children. It returns null when nothing matches, which is why the three results are asserted
    // before use.
    const auto labelOf = [&](const QString &words) -> QLabel * {
        for (QLabel *label : row.findChildren<QLabel *>())
            if (label->text().startsWith(words))
                return label;
        return nullptr;
    };
    QLabel *time = labelOf(QStringLiteral("10:21:10"));
    QLabel *name = labelOf(QStringLiteral("王老师"));
    QLabel *text = labelOf(QStringLiteral("这一段"));
    ASSERT_TRUE(time && name && text);
    // The text's width is fractional and the label's is whole, so it is rounded up; rounding down
    // could cut off the last digit.
    EXPECT_GE(time->width(), std::ceil(QFontMetricsF(time->font()).horizontalAdvance(time->text())));
    EXPECT_GE(time->width(), 56);
    EXPECT_EQ(name->x(), time->geometry().right() + 1 + 8);
    EXPECT_EQ(text->x(), name->x());
    // The column is also available without a row, and it has to agree with where the name really
    // stands.
    EXPECT_EQ(ReplayTranscriptRowView::textLeft(), name->x());
}

// Drives the strip with wheel events and follows its offset. The strip widget itself is moved to
// minus the offset.
TEST_F(ReplayPlayerViewsTest, theTabStripScrollsSidewaysOnlyWhenItOverflows)
{
    ReplayTabBarView bar;
    const double strip = bar.tabs()->totalWidth();
    double titles = 0;
    for (ReplayTabItemView *item : bar.tabs()->items())
        titles += item->tabWidth();
    // Four tabs with three gaps of 24 pt between them.
    EXPECT_EQ(strip, titles + 72);
    // Sends the event directly to the bar and returns whether it was taken. The same delta is used
    // for pixels and angle, so it makes no difference which of them the bar reads.
    const auto wheel = [&](QPoint delta) {
        QWheelEvent event(QPointF(5, 5), QPointF(5, 5), delta, delta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(&bar, &event);
        return event.isAccepted();
    };
    bar.resize(200, 53);
    bar.show();
    EXPECT_TRUE(wheel(QPoint(-30, 0)));
    EXPECT_EQ(bar.offset(), 30);
    EXPECT_EQ(bar.tabs()->x(), -30);
    wheel(QPoint(0, -30));
    EXPECT_EQ(bar.offset(), 30);
    wheel(QPoint(-5000, 0));
    // A huge movement stops where the strip's right end meets the bar's right edge.
    EXPECT_EQ(bar.offset(), strip - 200);
    // Now the bar is wider than the strip, so the resize itself must take the old offset back to
    // 0. Otherwise the first tabs would stay out of sight with no way to scroll to them.
    bar.resize(int(strip) + 10, 53);
    EXPECT_EQ(bar.offset(), 0);
    // The bar accepts the sideways wheel although there is nothing to scroll, so the event does
    // not go on to whatever lies behind it.
    EXPECT_TRUE(wheel(QPoint(-30, 0)));
    EXPECT_EQ(bar.offset(), 0);
}

TEST_F(ReplayPlayerViewsTest, anIndependentTimelinePaneHidesTheRailsAndExplainsWhy)
{
    auto eng = engine(payload({tile("host", {variant("video")})}, false));
    ReplayTimelinePane pane(*eng);
    pane.resize(328, 522);
    pane.show();
    EXPECT_EQ(pane.kicker()->text(), QStringLiteral("没有可用的时间基准 · 各路画面各自播放"));
    EXPECT_TRUE(pane.rails()->isHidden());
    EXPECT_FALSE(pane.notice()->isHidden());
    // With the rails hidden the notice takes their place directly under the kicker.
    EXPECT_EQ(pane.notice()->y(), 28);
    auto warned = engine(threeTiles());
    ReplayTimelinePane quiet(*warned);
    // On a common timeline the notice is only for warnings, and this payload has none.
    EXPECT_TRUE(quiet.notice()->isHidden());
}

// An absent title becomes a general one, even though the payload has a room name. The geometry
// checks then confirm that the widgets follow the layout functions in both arrangements.
TEST_F(ReplayPlayerViewsTest, playerViewTitlesCopyButtonAndBodyLayout)
{
    ReplayPayload p = threeTiles();
    p.replayUrl = QStringLiteral("https://replay.example/r-1");
    ReplayPlayerView view(services(), p, {}, {}, QStringLiteral("host"), false);
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("课程回放"));
    EXPECT_TRUE(view.subtitleLabel()->isHidden());
    EXPECT_FALSE(view.copyButton()->isHidden());
    // Opened outside preview mode, the player runs without anyone pressing play.
    EXPECT_TRUE(view.engine().playing());
    view.resize(1320, 860);
    view.show();
    EXPECT_EQ(view.sidePanel()->geometry(), QRect(0, 0, 536, 426));
    EXPECT_EQ(view.stageCard()->geometry(), QRect(552, 0, 736, 426));
    EXPECT_EQ(view.stage()->geometry(), QRect(14, 14, 708, 398));
    // The body is 32 pt narrower than the view, so 732 leaves 700, which is below 860 and gives
    // the narrow arrangement.
    view.resize(732, 860);
    EXPECT_EQ(view.stageCard()->geometry(), QRect(0, 0, 700, 402));
    EXPECT_EQ(view.stage()->geometry(), QRect(10, 10, 680, 382));
    EXPECT_EQ(view.sidePanel()->geometry().top(), 416);

    struct Hidden {
        const char *url;
        bool preview;
        bool hidden;
    };
    // The address must begin with http or https for the button to appear, and preview mode hides
    // it even then. The last two cases use the same address and differ only in the mode.
    for (const Hidden &h : std::vector<Hidden> {
             {"ftp://x/r", false, true}, {"", false, true}, {"http://x/r", true, true}, {"http://x/r", false, false}}) {
        SCOPED_TRACE(h.url);
        ReplayPayload q = threeTiles();
        q.replayUrl = QString::fromUtf8(h.url);
        ReplayPlayerView other(services(), q, QStringLiteral("数学"), QStringLiteral("第二讲"), {}, h.preview);
        EXPECT_EQ(other.copyButton()->isHidden(), h.hidden);
        EXPECT_EQ(other.titleLabel()->text(), QStringLiteral("数学"));
        EXPECT_FALSE(other.subtitleLabel()->isHidden());
    }
    view.dispose();
    EXPECT_TRUE(view.engine().disposed());
}

// Copying changes the button's title for a while. A second copy within that time has to start the
// wait again, or the title would fall back too early.
TEST_F(ReplayPlayerViewsTest, copyPutsTheShareTextOnTheClipboardAndResetsTheTitleAfterTheLastCopy)
{
    ReplayPayload p = threeTiles();
    p.replayUrl = QStringLiteral("https://replay.example/r-1");
    // The spaces around the title are there to be trimmed, both for the share title and for the
    // copied text.
    ReplayPlayerView view(services(), p, QStringLiteral(" 数学课 "), {}, {}, true);
    EXPECT_EQ(view.shareTitle(), QStringLiteral("数学课"));
    view.copyReplayLinkTapped();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              *ReplayShareLogic::shareText(QStringLiteral("数学课"), QStringLiteral("https://replay.example/r-1")));
    EXPECT_EQ(view.copyButton()->text(), QStringLiteral("已复制"));
    time.advance(std::chrono::milliseconds(1000));
    view.copyReplayLinkTapped();
    time.advance(std::chrono::milliseconds(1000));
    // Two seconds after the first copy and one after the second. The title is reset 800 ms later,
    // so the wait is at most 1800 ms; the first copy's own wait would have ended by now had it not
    // been replaced.
    EXPECT_EQ(view.copyButton()->text(), QStringLiteral("已复制"));
    time.advance(std::chrono::milliseconds(800));
    EXPECT_EQ(view.copyButton()->text(), QStringLiteral("复制回放地址"));
}

// Focus mode is entered through the bar's full-screen callback and left with Esc. Outside focus
// mode Esc must do nothing, which the first event checks.
TEST_F(ReplayPlayerViewsTest, focusModeShowsTheStageAloneAndEscLeavesIt)
{
    ReplayPlayerView view(services(), threeTiles(), {}, {}, {}, true);
    view.resize(1320, 860);
    view.show();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&view, &esc);
    EXPECT_FALSE(view.isFocusMode());
    view.stage()->controls()->onFullscreen();
    EXPECT_TRUE(view.isFocusMode());
    EXPECT_TRUE(view.sidePanel()->isHidden());
    EXPECT_TRUE(view.foot()->isHidden());
    // The stage fills the whole view here, without the header, the margins or the card's padding
    // that the normal layout has.
    EXPECT_EQ(view.stage()->geometry(), QRect(0, 0, 1320, 860));
    EXPECT_EQ(view.stage()->controls()->fullscreenButton()->toolTip(), QStringLiteral("退出全屏"));
    QApplication::sendEvent(&view, &esc);
    EXPECT_FALSE(view.isFocusMode());
    EXPECT_FALSE(view.sidePanel()->isHidden());
    // Back in the card, the stage has its old place, so leaving focus mode has to run the layout
    // again.
    EXPECT_EQ(view.stage()->geometry(), QRect(14, 14, 708, 398));
}

// One tile can play and the other was never recorded, so both answers appear in the log.
TEST_F(ReplayPlayerViewsTest, tileStatesAreLoggedOneLineEach)
{
    ReplayPlayerView view(services(), payload({tile("screen", {variant("video")}), tile("host", {})}), {}, {}, {},
                          true);
    // Building the view may already have written lines, and the count below is for the tile states
    // alone.
    log.clear();
    view.logTileStates(QStringLiteral("smoke"));
    ASSERT_EQ(log.size(), 2U);
    const ReplayTileState &screen = *view.engine().tiles()[0];
    // Status and placeholder are taken from the live tile state, so this checks the form of the
    // line and not the wording of the moment. A dash stands for an empty field.
    EXPECT_EQ(log[0], QStringLiteral("replay smoke: role=screen 状态=%1 占位=%2 提示条=- 可播=true 就绪=false")
                          .arg(screen.statusText.isEmpty() ? QStringLiteral("-") : screen.statusText,
                               screen.placeholder.isEmpty() ? QStringLiteral("-") : screen.placeholder));
    EXPECT_TRUE(log[1].startsWith(QStringLiteral("replay smoke: role=host ")));
    EXPECT_TRUE(log[1].endsWith(QStringLiteral(" 可播=false 就绪=false")));
}

} // namespace

namespace {

// Pictures of the preview-mode player for a reviewer, written next to the test binary; the
// stage's layout check must hold in both layouts.
TEST_F(ReplayPlayerViewsTest, previewPicturesOfEveryLayoutTabAndFocusMode)
{
    const QDir out(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/replay-player"));
    // Saving a picture does not create folders, so the path is made first.
    QDir().mkpath(out.path());
    ReplayPayload p = threeTiles();
    p.replayUrl = QStringLiteral("https://replay.example/r-1");
    p.minutes = ReplayMinutes {
        QStringLiteral("# 课堂纪要\n## 要点\n- 认识 **二进制**\n1. 读出 `1011`\n\n| 环节 | 时长 |\n|---|---|\n"
                       "| 讲解 | 6 分钟 |\n| 练习 | 4 分钟 |"),
        QStringLiteral("2026-12-19 10:00"),
        {}};
    ReplayTranscriptLine line;
    line.offsetMs = 21'000;
    line.name = QStringLiteral("王老师");
    line.text = QStringLiteral("请大家看投屏上的数字。");
    p.transcript = ReplayTranscript {};
    p.transcript->lines = {line};
    p.timeline->warnings = {QStringLiteral("参会者晚到 50 秒")};
    struct Shot {
        const char *name;
        QSize size;
    };
    // The body is 1320 - 32 = 1288 wide in the first shot and 760 - 32 = 728 in the second, one on
    // each side of the change at 860.
    for (const Shot &shot : std::vector<Shot> {{"wide", {1320, 860}}, {"narrow", {760, 1000}}}) {
        SCOPED_TRACE(shot.name);
        ReplayPlayerView view(services(), p, QStringLiteral("三年级数学"), QStringLiteral("第三讲 · 二进制"), {}, true);
        view.resize(shot.size);
        view.show();
        // At 30 s the screen and the host are on and the participant has not begun, so the
        // pictures show a mixed state.
        view.uiShotSeek(30'000);
        EXPECT_TRUE(view.stage()->uiShotIssues().isEmpty()) << view.stage()->uiShotIssues().join(' ').toStdString();
        for (ReplayPanelTab tab : replayPanelTabs) {
            view.sidePanel()->show(tab);
            // An assertion and not an expectation: once one picture cannot be written, the rest
            // would most likely fail the same way.
            ASSERT_TRUE(
                view.grab().save(out.filePath(QStringLiteral("preview-%1-%2.png").arg(shot.name, rawValue(tab)))));
        }
        if (QString::fromLatin1(shot.name) == QLatin1String("wide")) {
            // Comes last for this view, since it hides the side panel that the pictures before it
            // need.
            view.setFocus(true);
            EXPECT_TRUE(view.stage()->uiShotIssues().isEmpty());
            ASSERT_TRUE(view.grab().save(out.filePath(QStringLiteral("preview-focus.png"))));
        }
    }
    ReplayPayload independent = p;
    // Removing the timeline takes its warnings along, so the pane shows the explanation for
    // independent players instead.
    independent.timeline.reset();
    ReplayPlayerView view(services(), independent, QStringLiteral("三年级数学"), {}, {}, true);
    view.resize(1320, 860);
    view.show();
    view.sidePanel()->show(ReplayPanelTab::timeline);
    EXPECT_TRUE(view.stage()->uiShotIssues().isEmpty());
    ASSERT_TRUE(view.grab().save(out.filePath(QStringLiteral("preview-without-timeline.png"))));
}

// Filling a text view can leave it scrolled to where the writing ended. The minutes have to open
// at their heading, and stay there when the window is laid out again.
TEST_F(ReplayPlayerViewsTest, minutesLongerThanThePaneOpenAtTheirFirstLine)
{
    ReplayPayload p = threeTiles();
    QString md = QStringLiteral("# 本节课要点\n这节课把分数从生活里的平均分推到符号表达。\n\n");
    for (int i = 1; i <= 30; ++i)
        md += QStringLiteral("- 第 %1 条\n").arg(i);
    p.minutes = ReplayMinutes {md, QStringLiteral("2026-12-19 10:00"), {}};
    p.minutesStatus = QStringLiteral("ready");
    ReplayPlayerView view(services(), p, QStringLiteral("三年级数学"), {}, {}, true);
    view.resize(1320, 860);
    view.show();
    view.uiShotSeek(30'000);
    QTextBrowser *text = view.sidePanel()->minutesPane()->textView();
    // Without anything to scroll the position would be 0 in any case, and the checks below would
    // prove nothing.
    ASSERT_GT(text->verticalScrollBar()->maximum(), 0) << "the minutes are to be longer than the pane";
    // Through the first layout and a later one the heading stays in sight at the top.
    for (const QSize size : {QSize(1320, 860), QSize(1200, 800)}) {
        view.resize(size);
        // Lets layout work that was put off until the event loop run before the scroll position is
        // read.
        QApplication::processEvents();
        EXPECT_EQ(text->verticalScrollBar()->value(), 0) << size.width();
        // The rectangle of a cursor at the document's start is given in the view's own
        // coordinates, so a negative top would mean that the heading has slipped above the visible
        // part.
        EXPECT_GE(text->cursorRect(QTextCursor(text->document())).top(), 0) << size.width();
    }
}

} // namespace
