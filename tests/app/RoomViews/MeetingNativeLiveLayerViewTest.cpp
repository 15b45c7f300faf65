#include "app/RoomViews/MeetingNativeLiveLayerView.h"

#include "app/Meeting/MeetingNativeRoomModel.h"
#include "tests/fixtures/AnimationTime.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// The defaults describe an ordinary comment from someone else. The lane sets the row and the delay
// holds back the start of the flight.
MeetingNativeDanmakuItem item(int id, int lane, std::int64_t delayMs, QString name = QStringLiteral("甲"),
                              QString text = QStringLiteral("好"), bool own = false, bool join = false)
{
    return {id, std::move(name), std::move(text), own, join, lane, delayMs};
}

// The room model's live-layer state, with its accessor names.
struct StandInRoom {
    struct Danmaku {
        std::vector<MeetingNativeDanmakuItem> list;
        const std::vector<MeetingNativeDanmakuItem> &items() const { return list; }
    };
    struct Chat {
        std::optional<MeetingNative::TranscriptLine> line;
        const std::optional<MeetingNative::TranscriptLine> &subtitle() const { return line; }
    };
    bool comments = true, subtitles = true;
    Danmaku danmakuState;
    Chat chatState;
    bool danmakuOn() const { return comments; }
    bool subtitlesOn() const { return subtitles; }
    // Returns a mutable reference, unlike chat(). The layer's configure is a template, so this
    // struct needs only matching accessor names and no common base.
    Danmaku &danmaku() { return danmakuState; }
    const Chat &chat() const { return chatState; }
};

TEST(MeetingNativeLiveLayerViewTest, RoomModelBindsToTheLayer)
{
    // Compiled against the real room model: the accessors the layer reads exist.
    [[maybe_unused]] void (MeetingNativeLiveLayerView::*bind)(MeetingNativeRoomModel &) =
        &MeetingNativeLiveLayerView::configure<MeetingNativeRoomModel>;
    // The real check is done when the address above is taken: an accessor missing from the room
    // model would stop the build.
    SUCCEED();
}

TEST(MeetingNativeLiveLayerViewTest, CommentNamePartsAndWidthLimits)
{
    const QString twenty = QStringLiteral("一二三四五六七八九十一二三四五六七八九十");
    // Widths are held between 90 and 320. A joining person's name is cut to 12 characters plus an
    // ellipsis so that the notice after it stays readable, and the result fits without further
    // cutting. A chat name is kept whole in namePart, and the complete line is shortened at 320
    // instead.
    const struct {
        const char *name;
        MeetingNativeDanmakuItem item;
        QString namePart;
        std::optional<int> width; // none: between the limits
        bool elided;
    } cases[] = {
        {"own", item(1, 0, 0, "a", "b", true), "a(我)", 90, false},
        {"join, long name", item(2, 0, 0, twenty, "加入了会议", false, true), twenty.left(12) + QChar(0x2026),
         std::nullopt, false},
        {"chat, long name", item(3, 0, 0, twenty, "好"), twenty, 320, true},
        {"very long text", item(4, 0, 0, "乙", QString(80, QChar(0x5B57))), "乙", 320, true},
        {"short", item(5, 0, 0, "a", "b"), "a", 90, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MeetingNativeDanmakuView::namePart(c.item), c.namePart);
        MeetingNativeDanmakuView view(c.item);
        EXPECT_EQ(view.height(), 28);
        if (c.width) {
            EXPECT_EQ(view.width(), *c.width);
        } else {
            EXPECT_GT(view.width(), 90);
            EXPECT_LT(view.width(), 320);
        }
        EXPECT_EQ(view.shownText().endsWith(QChar(0x2026)), c.elided) << view.shownText().toStdString();
        // When the line is elided the cut may fall inside the name, so only its first 3 characters
        // are compared.
        EXPECT_TRUE(view.shownText().startsWith(c.elided ? c.namePart.left(3) : c.namePart));
    }
}

TEST(MeetingNativeLiveLayerViewTest, CommentsBuildOnceFlyLinearlyAfterTheirDelayAndLeaveWithTheirIds)
{
    // Moves animation time by hand, so the positions below depend on the steps and not on the
    // speed of the machine.
    qv::test::AnimationTime time;
    MeetingNativeLiveLayerView layer;
    layer.resize(800, 450);
    StandInRoom room;
    room.danmakuState.list = {item(1, 0, 0), item(2, 3, 1500)};
    layer.configure(room);
    ASSERT_EQ(layer.danmakuViews().size(), 2u);
    // The map is keyed by item id. These pointers hold while the ids stay in the list and comments
    // are on; `first` must not be used once id 1 has been removed.
    MeetingNativeDanmakuView *first = layer.danmakuViews().at(1);
    MeetingNativeDanmakuView *second = layer.danmakuViews().at(2);
    // Flights start 8 beyond the right edge, 800 + 8 = 808, and lane 0 is 12 below the top. Each
    // further lane adds 38.
    EXPECT_EQ(first->pos(), QPoint(808, 12));
    EXPECT_EQ(second->pos(), QPoint(808, 3 * 38 + 12)) << "lane 3 is 126 below the top";

    layer.configure(room); // the same list again: same views, flights not restarted
    EXPECT_EQ(layer.danmakuViews().at(1), first);
    // The flight ends with the view 24 beyond the left edge. A view 90 wide would travel from 808
    // to -114 and stand at 347 halfway.
    const int endX = -24 - first->width();
    const struct {
        qint64 atMs;
        double firstShare, secondShare; // share of the flight done
    } steps[] = {{700, 0.1, 0}, {1500, 1500.0 / 7000, 0}, {3500, 0.5, 2000.0 / 7000}, {7000, 1, 5500.0 / 7000}};
    qint64 now = 0;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.atMs);
        // advance takes a difference and not an absolute time, hence `now`.
        time.advance(step.atMs - now);
        now = step.atMs;
        // Configuring in the middle of a flight must not restart it. At 7000 the first view has
        // finished and still exists, because it is the list that decides when a view goes.
        layer.configure(room);
        EXPECT_NEAR(first->x(), 808 + (endX - 808) * step.firstShare, 2);
        EXPECT_NEAR(second->x(), 808 + (-24 - second->width() - 808) * step.secondShare, 2);
        EXPECT_EQ(second->y(), 126);
    }

    // One id leaves, one stays and one is new. The staying item must keep its view, or its comment
    // would jump back to the right edge.
    room.danmakuState.list = {item(2, 3, 1500), item(3, 1, 0)};
    layer.configure(room);
    EXPECT_FALSE(layer.danmakuViews().contains(1)) << "its id left the list";
    EXPECT_EQ(layer.danmakuViews().at(2), second);
    EXPECT_EQ(layer.danmakuViews().at(3)->pos(), QPoint(808, 50));

    room.comments = false;
    layer.configure(room);
    EXPECT_TRUE(layer.danmakuViews().empty()) << "switched off: cleared";
    room.comments = true;
    layer.configure(room);
    EXPECT_EQ(layer.danmakuViews().size(), 2u) << "on again: the items still held, from the right edge";
    // Item 2 was already on its way before the switch. Its new view begins again at 808.
    EXPECT_EQ(layer.danmakuViews().at(2)->x(), 808);
}

TEST(MeetingNativeLiveLayerViewTest, SubtitleColumnNameAndWrapWidths)
{
    MeetingNativeLiveLayerView layer;
    StandInRoom room;
    layer.resize(400, 300);
    layer.configure(room);
    EXPECT_TRUE(layer.subtitleContainer().isHidden()) << "subtitles on without a line";
    MeetingNative::TranscriptLine line;
    line.text = QStringLiteral("今天我们讨论下一季度的计划，请大家准备好各自的材料和数据，会后整理成文档。");
    room.chatState.line = line;
    const struct {
        // The column is the layer's width less 32, held between 0 and 720: 400 gives 368, 1200
        // gives 720 and 10 gives 0. The text gets what is left after 28, the name and a gap of 8,
        // but at least 120. So at width 150 the wrap width is 120, although the column is only
        // 118.
        int width;
        int bottomInset;
    } cases[] = {{400, 96}, {150, 96}, {1200, 114}, {10, 96}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        layer.resize(c.width, 300);
        layer.setBottomInset(c.bottomInset);
        layer.configure(room);
        EXPECT_FALSE(layer.subtitleContainer().isHidden());
        // The line has no name set, so a fixed word stands in and its width counts in the sum
        // below.
        EXPECT_EQ(layer.subtitleName().text(), "参会人");
        const int name = int(std::ceil(QFontMetricsF(layer.subtitleName().font()).horizontalAdvance("参会人")));
        const int column = std::clamp(c.width - 32, 0, 720);
        EXPECT_EQ(layer.subtitleWrapWidth(), std::max(column - 28 - name - 8, 120));
        EXPECT_LE(layer.subtitleText().width(), layer.subtitleWrapWidth());
        // Long text is limited to three lines, which matters most at the 120 floor.
        EXPECT_LE(layer.subtitleText().height(), 3 * layer.subtitleText().fontMetrics().lineSpacing());
        EXPECT_EQ(layer.subtitleContainer().geometry().bottom() + 1, 300 - c.bottomInset);
    }
    room.subtitles = false;
    layer.configure(room);
    EXPECT_TRUE(layer.subtitleContainer().isHidden());
    EXPECT_TRUE(layer.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(MeetingNativeLiveLayerViewTest, TheInsetClearingPlatesLiftsTheColumnJustAboveThePlatesItWouldMeet)
{
    MeetingNativeLiveLayerView layer;
    StandInRoom room;
    layer.resize(800, 600);
    // The plate covers the whole layer, but without a subtitle the wanted inset comes back
    // unchanged.
    EXPECT_EQ(layer.bottomInsetClearing({QRect(0, 0, 800, 600)}, 96), 96) << "no subtitle, nothing in the way";
    MeetingNative::TranscriptLine line;
    line.name = QStringLiteral("王老师");
    line.text = QStringLiteral("先把上周的作业过一遍。");
    room.chatState.line = line;
    layer.configure(room);
    // The plates below are placed relative to this rectangle, so they fit whatever height the font
    // gives.
    const QRect column = layer.subtitleContainer().geometry();
    ASSERT_EQ(column.bottom() + 1, 600 - 96);
    const struct {
        const char *what;
        std::vector<QRect> plates;
        // A lifted column ends 8 above the plate's top. If the column starts at 474, a plate at
        // 478 gives 600 - 478 + 8 = 130. The 8 applies only after a meeting: the plate below
        // starts at 510, 6 under the column's end at 504, and the inset stays 96.
        int inset;
    } cases[] = {
        {"none", {}, 96},
        {"below the column", {QRect(380, 600 - 90, 60, 18)}, 96},
        {"above the column", {QRect(380, column.top() - 30, 60, 18)}, 96},
        {"beside the column", {QRect(column.right() + 4, column.top(), 60, 18)}, 96},
        {"in the column", {QRect(column.left() + 20, column.top() + 4, 60, 18)}, 600 - (column.top() + 4) + 8},
        // Lifted above the first, the column meets the second, and goes above it too.
        {"stacked",
         {QRect(column.left(), column.top() + 4, 60, 18), QRect(column.right() - 60, column.top() - 20, 60, 18)},
         600 - (column.top() - 20) + 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const int inset = layer.bottomInsetClearing(c.plates, 96);
        EXPECT_EQ(inset, c.inset);
        // Rebuilds the column at the returned inset, with 600 - inset as its lower edge, to prove
        // it clears the whole set and not only the plate that set the result.
        const QRect placed(column.left(), 600 - inset - column.height(), column.width(), column.height());
        for (const QRect &plate : c.plates)
            EXPECT_FALSE(placed.intersects(plate));
    }
}

TEST(MeetingNativeLiveLayerViewTest, HitsPassThroughCommentsAndSubtitlesToTheStageBeneath)
{
    QWidget window;
    window.resize(800, 450);
    // The window owns both children. The layer is created second, so it lies above the button.
    auto *stage = new QPushButton(&window);
    stage->setGeometry(window.rect());
    auto *layer = new MeetingNativeLiveLayerView(&window);
    layer->setGeometry(window.rect());
    StandInRoom room;
    room.danmakuState.list = {item(1, 0, 0)};
    MeetingNative::TranscriptLine line;
    line.name = QStringLiteral("李雷");
    line.text = QStringLiteral("看这里");
    room.chatState.line = line;
    layer->configure(room);
    MeetingNativeDanmakuView *comment = layer->danmakuViews().at(1);
    // A new comment waits at x 808, outside this 800-wide window, where the hit test below would
    // say nothing about it.
    comment->move(100, 12); // on screen, as in mid-flight
    window.show();
    // Tries empty space, the comment, the column and the text. The text's geometry is relative to
    // the subtitle container, so it is mapped to the window first.
    for (const QPoint point :
         {QPoint(400, 200), comment->geometry().center(), layer->subtitleContainer().geometry().center(),
          layer->subtitleContainer().mapTo(&window, layer->subtitleText().geometry().center())}) {
        SCOPED_TRACE(point.x());
        // childAt skips widgets that are transparent for mouse events. If the layer lost that
        // attribute it would be returned here instead of the button.
        EXPECT_EQ(window.childAt(point), stage);
    }
}

} // namespace
