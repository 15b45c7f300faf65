/*
 * Paints the engine's shared time base as rails and turns presses back into seeks. Painting,
 * height and hit testing depend on the same two things: which tiles have segments, and the label
 * column measured from their labels. Nothing is cached, so each paint, press or move measures the
 * labels again and reads the engine's current state. Times become x positions through one mapping,
 * with presence first moved from absolute time onto the replay's own zero.
 */
#include "app/Replay/Views/ReplayRailsView.h"

#include "app/Replay/ReplayPlayerEngine.h"
#include "app/Replay/ReplayTheme.h"
#include "app/Replay/Views/ReplayLayout.h"
#include "app/Shared/PaintedText.h"
#include "app/Shared/Style/StylePainting.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

QFont labelFont()
{
    return inClassSystemFont(13, true);
}

QColor alpha(QColor color, double a)
{
    color.setAlphaF(static_cast<float>(a));
    return color;
}

struct Span {
    std::int64_t start, end;
};

// A recorded stretch of one track: from its media start for `mediaMs`, capped by the segment's end.
std::optional<Span> span(SegRuntime &s, const std::optional<ReplayVariant> &track, std::int64_t lengthMs)
{
    const std::optional<std::int64_t> start = ReplayTimelineLogic::mediaStartMs(s, track);
    if (!start)
        return std::nullopt;
    // With start 10000, length 5000 and a segment end of 12000 the span is 10000 to 12000. Without
    // a length it runs to the segment's end, and with neither it is empty but still drawn as a
    // sliver.
    std::int64_t end = *start;
    if (lengthMs >= 1)
        end = s.endMs ? std::min(*start + lengthMs, *s.endMs) : *start + lengthMs;
    else if (s.endMs)
        end = *s.endMs;
    // A segment end that lies before the media start would give a negative width, so the end never
    // falls below the start.
    return Span {*start, std::max(end, *start)};
}

} // namespace

ReplayRailsView::ReplayRailsView(ReplayPlayerEngine &engine, QWidget *parent)
    : QWidget(parent)
    , engine_(engine)
{
    // Without tracking, move events come only while a button is held, and the cursor would not
    // change on hover.
    setMouseTracking(true);
}

// The pointers refer to the engine's own tiles and are meant for use at once, not for keeping.
std::vector<const TileRuntime *> ReplayRailsView::railTiles() const
{
    std::vector<const TileRuntime *> tiles;
    for (const auto &tile : engine_.tiles()) {
        if (!tile->runtime.segments.empty())
            tiles.push_back(&tile->runtime);
    }
    return tiles;
}

int ReplayRailsView::railsHeight() const
{
    return static_cast<int>(ReplayLayout::railsHeight(static_cast<int>(railTiles().size())));
}

double ReplayRailsView::labelColumn() const
{
    const QFontMetricsF metrics(labelFont());
    double widest = 0;
    for (const TileRuntime *tile : railTiles())
        widest = std::max(widest, metrics.horizontalAdvance(tile->tile.label));
    return ReplayLayout::railLabelColumn(widest);
}

QSize ReplayRailsView::sizeHint() const
{
    return {-1, railsHeight()};
}

void ReplayRailsView::paintEvent(QPaintEvent *)
{
    using namespace ReplayLayout;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double W = width();
    const double column = labelColumn();
    const double w = railTrackWidth(W, column);
    const std::int64_t total = engine_.totalMs();
    const auto x = [&](std::int64_t t) { return railX(W, column, t, total); };
    const QFont label = labelFont();
    const QFont legend = inClassSystemFont(13);

    // Counts the rails drawn, not the tiles, so a tile without segments leaves no gap. After the
    // loop it places the legend below the last rail. The skip must match railTiles(), from which
    // the widget's height is worked out.
    int i = 0;
    for (const auto &state : engine_.tiles()) {
        TileRuntime &tile = state->runtime;
        if (tile.segments.empty())
            continue;
        const double y = railTop(i++);
        const QRectF track(column, y, w, kRailRowHeight);
        QPainterPath rail;
        rail.addRoundedRect(track, 8, 8);
        painter.fillPath(rail, ReplayTheme::rowHover());
        painter.setPen(QPen(ReplayTheme::line(), 1));
        painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.setFont(label);
        painter.setPen(ReplayTheme::muted());
        painter.drawText(QPointF(0, y + 6 + QFontMetricsF(label).ascent()), tile.tile.label);
        // The label's column ends where the track begins.
        PaintedText::note(painter, QRectF(0, y + 6, column, kRailRowHeight - 6), Qt::AlignLeft | Qt::AlignTop,
                          tile.tile.label);
        painter.setPen(Qt::NoPen);

        // Presence rows are matched by participant. The first segment names it for the whole tile,
        // and the tile's role stands in when that name is empty.
        const QString key =
            tile.segments.front().seg.participant.isEmpty() ? tile.tile.role : tile.segments.front().seg.participant;
        if (const auto &timeline = engine_.payload().timeline) {
            for (const ReplayPresence &p : timeline->presence) {
                if (p.participant != key)
                    continue;
                // Presence times are absolute while the rails count from the replay's zero. With a
                // zero of 1000000, a join at 1060000 lands at 60000 ms.
                const double x1 = x(p.joinMs - engine_.zeroAtMs());
                const double x2 = x(p.leaveMs - engine_.zeroAtMs());
                painter.fillRect(QRectF(x1, y, std::max(1.0, x2 - x1), kRailRowHeight),
                                 alpha(ReplayTheme::primary(), 0.10));
            }
        }
        for (SegRuntime &s : tile.segments) {
            const auto main = ReplayTimelineLogic::mainVariant(s);
            const auto audio = ReplayTimelineLogic::companionAudio(s, main);
            const std::optional<Span> mainSpan = span(s, main, s.mediaMs);
            const std::optional<Span> audioSpan = span(s, audio, s.audioMs);
            const QString &source = s.seg.source;
            const bool known = source.isEmpty() || source == QLatin1String("presence") ||
                               source == QLatin1String("manifest") || source == QLatin1String("recStart");
            // The screen role is tested first, so a screen tile keeps its colour whatever its
            // source. For other tiles grey marks a source outside the known names.
            QColor mainColor, audioColor;
            if (tile.tile.role == QLatin1String("screen")) {
                mainColor = audioColor = alpha(ReplayTheme::warn(), 0.85);
            } else if (known) {
                mainColor = alpha(ReplayTheme::ok(), 0.82);
                audioColor = alpha(ReplayTheme::ok(), 0.45);
            } else {
                mainColor = audioColor = QColor(148, 163, 184, 204);
            }
            const auto draw = [&](const std::optional<Span> &sp, double height, const QColor &color) {
                if (!sp)
                    return;
                const double x1 = x(sp->start);
                // A stretch that maps to 0.3 px is widened to 1.2 px, so short recordings stay
                // visible.
                const double width = x(sp->end) - x1 <= 1.2 ? 1.2 : x(sp->end) - x1;
                QPainterPath path;
                path.addRoundedRect(QRectF(x1, y + (kRailRowHeight - height) / 2, width, height), 4, 4);
                painter.fillPath(path, color);
            };
            // Both bars are centred on the row and the sound is drawn second. At 0.58 and 0.3 of
            // the row height, 0.14 of it stays visible as picture colour above and below the
            // sound. Sound is drawn only where there is a picture span.
            draw(mainSpan, kRailRowHeight * 0.58, mainColor);
            if (mainSpan)
                draw(audioSpan, kRailRowHeight * 0.3, audioColor);
        }
        // Drawn after the segments of its rail, so the playhead stays on top of them.
        painter.setPen(QPen(ReplayTheme::danger(), 2));
        const double px = x(engine_.positionMs());
        painter.drawLine(QPointF(px, y), QPointF(px, y + kRailRowHeight));
        painter.setPen(Qt::NoPen);
    }

    const double top = legendTop(i);
    double lx = 2;
    const std::pair<QColor, QString> entries[] = {
        {alpha(ReplayTheme::primary(), 0.16), QStringLiteral("在线时段")},
        {alpha(ReplayTheme::ok(), 0.82), QStringLiteral("师/生录像")},
        {alpha(ReplayTheme::warn(), 0.85), QStringLiteral("投屏")},
        {ReplayTheme::danger(), QStringLiteral("播放头")},
    };
    const QFontMetricsF metrics(legend);
    painter.setFont(legend);
    for (const auto &[color, text] : entries) {
        QPainterPath swatch;
        swatch.addRoundedRect(QRectF(lx, top + 2, 10, 10), 3, 3);
        painter.fillPath(swatch, color);
        painter.setPen(ReplayTheme::muted());
        PaintedText::drawAt(painter, QPointF(lx + 15, top + metrics.ascent()), text);
        painter.setPen(Qt::NoPen);
        // Swatch and gap take 15, then the text, then 14 before the next entry: a text 50 wide
        // moves the next swatch by 79.
        lx += 15 + metrics.horizontalAdvance(text) + 14;
    }
}

void ReplayRailsView::mousePressEvent(QMouseEvent *event)
{
    // Accepted even when the press hits the labels and seeks nowhere, so it does not travel on to
    // the parent widget.
    event->accept();
    if (const auto target =
            ReplayLayout::railClickTarget(width(), labelColumn(), event->position().x(), engine_.totalMs()))
        engine_.seekToAndSync(*target);
}

void ReplayRailsView::mouseMoveEvent(QMouseEvent *event)
{
    // The hand stands over everything right of the label column.
    setCursor(event->position().x() >= labelColumn() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}
