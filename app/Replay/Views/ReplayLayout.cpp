/*
 * Computes the frames of the player's views from sizes alone and keeps no state, so equal inputs
 * give equal frames. Callers measure their text first, often with textHeight(), and feed the
 * result to the height and frame functions. Lower bounds on many widths and heights keep small
 * views from producing negative sizes. The rail functions belong together: drawing and clicking
 * must use the same width and label column, or a click seeks to a different time than the one
 * drawn there.
 */
#include "app/Replay/Views/ReplayLayout.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace ReplayLayout {

namespace {

// A frame given from the lower-left corner of an area `height` tall, from its top-left corner.
QRectF fromBottom(double x, double y, double w, double h, double height)
{
    return {x, height - y - h, w, h};
}

} // namespace

double textHeight(const QString &text, const QFont &font, double width)
{
    // Too narrow to wrap anything, so no height is measured.
    if (width <= 1)
        return 0;
    // The height of 1e6 stands for unlimited room, so the width alone decides the wrapping.
    const QRectF bounds = QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e6),
                                                           Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    return std::ceil(bounds.height());
}

TileFrames tile(QSizeF size, bool compact)
{
    const double h = compact ? kPipHeaderHeight : 0;
    return {QRectF(0, 0, size.width(), h), QRectF(0, h, size.width(), std::max(size.height() - h, 0.0))};
}

HeaderFrames tileHeader(QSizeF header, double statusWidth)
{
    const double hw = header.width();
    // For a 200 wide header and a status of 50, the name runs from 8 to 136 and the status from
    // 142 to 192. A long status is cut to the header width less 20.
    const double sw = std::min(std::max(hw - 20, 0.0), statusWidth);
    const double y = (header.height() - 14) / 2;
    return {QRectF(8, y, std::max(hw - 16 - sw - 6, 10.0), 14), QRectF(hw - 8 - sw, y, sw, 14)};
}

double tileTextWidth(double mediaWidth, bool compact)
{
    return std::max(mediaWidth - (compact ? 20 : 48), 10.0);
}

QRectF tileVariantPopup(QSizeF media, QSizeF fit, bool compact)
{
    const double W = media.width();
    const double H = media.height();
    // Compact tiles put the choice in the lower-left corner, 6 from both edges; others put it in
    // the upper-right corner, 10 from both edges.
    if (compact) {
        const double w = std::min(std::max(W - 12, 40.0), std::max(40.0, fit.width()));
        const double h = std::min(std::max(H - 12, 14.0), std::max(14.0, fit.height()));
        return fromBottom(6, 6, w, h, H);
    }
    const double w = std::min(std::max(W - 20, 60.0), fit.width());
    return {W - 10 - w, 10, w, fit.height()};
}

// A popup 100 wide at 290 meets a cover starting at 300 and moves to 192, so it ends 8 before the
// cover. Touching edges do not count as meeting, so it then stays put.
QRectF tileVariantPopupClear(QRectF popup, const std::vector<QRectF> &covers)
{
    // Each move can only meet a cover further left, so a pass per cover settles it.
    for (std::size_t pass = 0; pass < covers.size(); ++pass)
        for (const QRectF &cover : covers)
            if (popup.intersects(cover.adjusted(-8, 0, 0, 0)) && popup.left() > 10)
                popup.moveLeft(std::max(10.0, cover.left() - 8 - popup.width()));
    return popup;
}

QRectF tileBadge(QSizeF media, QSizeF fit)
{
    return {10, 10, std::min(media.width() - 20, fit.width()), fit.height()};
}

QRectF centered(QSizeF area, double width, double height)
{
    return {(area.width() - width) / 2, (area.height() - height) / 2, width, height};
}

std::vector<QRectF> centeredBlock(QSizeF area, const std::vector<double> &heights, double gap, double width)
{
    // The count becomes a double before 1 is subtracted, so an empty list gives -1, raised to 0,
    // instead of wrapping around.
    double total = gap * std::max<double>(static_cast<double>(heights.size()) - 1, 0);
    for (double h : heights)
        total += h;
    std::vector<QRectF> frames;
    // In an area 200 high, heights 20 and 30 with gap 6 total 56 and y starts at 72. The first
    // frame gets top 108 and the second top 72, so the block spans 72 to 128.
    double y = (area.height() - total) / 2;
    for (double h : heights) {
        frames.push_back(fromBottom((area.width() - width) / 2, y, width, h, area.height()));
        y += h + gap;
    }
    return frames;
}

QRectF tileShortNote(QSizeF media, bool compact)
{
    const double n = compact ? 16 : 18;
    return fromBottom(0, 0, media.width(), n, media.height());
}

double tileShortNoteFontSize(bool compact)
{
    return compact ? 11 : 13;
}

QRectF tileLocalButton(QSizeF media, QSizeF fit, bool leading)
{
    return fromBottom(leading ? 6 : media.width() - 6 - fit.width(), 6, fit.width(), fit.height(), media.height());
}

QRectF tileLocalTime(QSizeF media, QSizeF fit, double timeWidth, bool leading)
{
    // The 12 is the button's margin of 6 plus a gap of 6. On the right side the time may not start
    // left of 6, even if it then meets the button.
    const double x = leading ? 12 + fit.width() : std::max(media.width() - 12 - fit.width() - timeWidth, 6.0);
    return fromBottom(x, (fit.height() - 14) / 2 + 6, timeWidth, 14, media.height());
}

double stageControlHeight(bool independent)
{
    return independent ? 0 : kControlsHeight;
}

QRectF stageControls(QSizeF stage, double c)
{
    return {0, std::max(0.0, stage.height() - c), stage.width(), c};
}

QRectF stageJump(QSizeF stage, double c, double textWidth)
{
    // The button is 34 high and floats 16 above the controls: a stage of 400 with controls of 56
    // puts its top at 294.
    return {12, std::max(0.0, stage.height() - c - 16 - 34), std::ceil(textWidth) + 26, 34};
}

double emptyTextWidth(double stageWidth)
{
    return std::min(520.0, std::max(220.0, stageWidth - 48));
}

EmptyFrames emptyOverlay(QSizeF stage, double th, double hh)
{
    const std::vector<QRectF> frames = centeredBlock(stage, {th, hh}, 6, emptyTextWidth(stage.width()));
    return {frames[0], frames[1]};
}

double railsHeight(int rails)
{
    // No rails take the room of one. Three rails give 105 + 2 + 28 = 135, which leaves 24 below
    // legendTop(3) = 111 for the legend.
    return std::max(rails, 1) * kRailStep + kRailTopPad + 24 + 4;
}

double railLabelColumn(double widestLabel)
{
    return std::max(kRailLabelWidth, std::ceil(widestLabel) + kRailLabelGap);
}

double railTrackWidth(double width, double labelColumn)
{
    // The minimum of 10 also keeps railClickTarget() from dividing by zero.
    return std::max(10.0, width - labelColumn - 2);
}

double railTop(int index)
{
    return kRailTopPad + kRailStep * index;
}

double legendTop(int rails)
{
    return rails == 0 ? 6 : kRailTopPad + kRailStep * rails + 4;
}

double railX(double width, double labelColumn, std::int64_t ms, std::int64_t totalMs)
{
    // A total of 0 counts as 1 to avoid dividing by zero, and times outside the recording land on
    // the track's ends. With width 400 and label column 52 the track is 346, so the halfway time
    // is drawn at 225.
    const double total = static_cast<double>(std::max<std::int64_t>(totalMs, 1));
    return labelColumn + railTrackWidth(width, labelColumn) * std::clamp(static_cast<double>(ms) / total, 0.0, 1.0);
}

std::optional<std::int64_t> railClickTarget(double width, double labelColumn, double x, std::int64_t totalMs)
{
    const double w = railTrackWidth(width, labelColumn);
    if (x < labelColumn || x > labelColumn + w)
        return std::nullopt;
    // Inverse of railX(): a click at 225 on that track returns half of totalMs.
    return static_cast<std::int64_t>(static_cast<double>(totalMs) * std::clamp((x - labelColumn) / w, 0.0, 1.0));
}

SidePanelFrames sidePanel(QSizeF size)
{
    const double W = size.width();
    const QRectF container(0, 54, W, std::max(size.height() - 54, 0.0));
    // The pane is given relative to its container and the other three frames relative to the
    // panel. It keeps 16 at the sides, 14 above and 10 below.
    return {QRectF(0, 0, W, 53), QRectF(0, 53, W, 1), container,
            QRectF(16, 14, std::max(container.width() - 32, 0.0), std::max(container.height() - 24, 0.0))};
}

double tabStripWidth(const std::vector<double> &tabWidths)
{
    double total = kTabGap * std::max<double>(static_cast<double>(tabWidths.size()) - 1, 0);
    for (double w : tabWidths)
        total += w;
    return total;
}

double tabStripOffset(double offset, double stripWidth, double barWidth)
{
    // A strip narrower than the bar counts as bar-wide, so its offset is forced to 0.
    const double content = std::max(stripWidth, barWidth);
    return std::clamp(offset, 0.0, std::max(content - barWidth, 0.0));
}

double tabStripScrolled(double offset, double dx, double dy, double stripWidth, double barWidth)
{
    const double maxOffset = std::max(stripWidth - barWidth, 0.0);
    // Returning the offset unchanged covers vertical and exactly diagonal wheel moves as well as a
    // strip that fits.
    if (maxOffset == 0 || std::abs(dx) <= std::abs(dy))
        return offset;
    return std::clamp(offset - dx, 0.0, maxOffset);
}

double tabTitleTop(double itemHeight, double textHeight)
{
    // An item of 53 with text of 17 gives 11, where plain centring would give 18.
    return itemHeight - ((itemHeight - textHeight) / 2 + 7) - textHeight;
}

double transcriptRowHeight(double textHeight)
{
    return std::max(std::ceil(textHeight) + 29 + 10, 44.0);
}

double infoRowHeight(double textHeight)
{
    return std::max(std::ceil(textHeight) + 8, 20.0);
}

double noticeHeight(double textHeight)
{
    return std::ceil(textHeight) + 18;
}

QRect window(const std::optional<QRect> &available)
{
    // Without a known screen area 1440 × 900 is assumed, which yields a window of 1320 × 840.
    const QRect area = available.value_or(QRect(0, 0, 1440, 900));
    const QSize size(std::min(area.width() - 60, 1320), std::min(area.height() - 60, 860));
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(area.center());
    return frame;
}

QRectF playerScroll(QSizeF view, bool focus)
{
    if (focus)
        return {QPointF(0, 0), view};
    // Leaves the header free above and 16 at the sides and the bottom; focus mode uses the whole
    // view.
    return {16, kHeaderHeight, std::max(10.0, view.width() - 32), std::max(10.0, view.height() - kHeaderHeight - 16)};
}

double footWidth(double contentWidth)
{
    return std::max(100.0, contentWidth - 4);
}

// The stage is placed relative to the card, the other parts relative to the document. The document
// may be taller than the visible content, which then scrolls.
std::optional<BodyFrames> body(QSizeF content, double fh, bool focus)
{
    const double cw = content.width();
    const double ch = content.height();
    if (cw <= 10 || ch <= 10)
        return std::nullopt;
    BodyFrames f;
    // The side and foot frames stay empty in focus mode, and wide stays false whatever the width.
    if (focus) {
        f.doc = QRectF(0, 0, cw, ch);
        f.card = f.doc;
        f.stage = QRectF(0, 0, cw, ch);
        return f;
    }
    const double fw = footWidth(cw);
    if (cw >= kNarrowBreakpoint) {
        f.wide = true;
        // The side panel takes 5/12 of the width. At 1200 it gets 500, the card 684, and the stage
        // 656 × 369, which is 16:9 rounded down; the side panel is as tall as the card, 397.
        const double sw = std::max(320.0, std::floor(5 * cw / 12));
        const double kw = std::max(200.0, cw - sw - 16);
        const double w = std::max(100.0, kw - 28);
        const double h = std::floor(9 * w / 16);
        const double kh = h + 28;
        f.doc = QRectF(0, 0, cw, 10 + kh + fh + 4);
        f.side = QRectF(0, 0, sw, kh);
        f.card = QRectF(sw + 16, 0, kw, kh);
        f.stage = QRectF(14, 14, w, h);
        f.foot = QRectF(2, 10 + kh, fw, fh);
        return f;
    }
    const double w = std::max(100.0, cw - 20);
    const double h = std::floor(9 * w / 16);
    const double kh = h + 20;
    // Stacked below the card, the side panel has no neighbour to match, so its height follows the
    // visible area: 800 gives 720, cut to 640.
    const double sh = std::clamp(ch * 0.9, 420.0, 640.0);
    const double sy = 14 + kh;
    f.doc = QRectF(0, 0, cw, sy + sh + 10 + fh);
    f.card = QRectF(0, 0, cw, kh);
    f.stage = QRectF(10, 10, w, h);
    f.side = QRectF(0, sy, cw, sh);
    f.foot = QRectF(2, sy + sh + 10, fw, fh);
    return f;
}

} // namespace ReplayLayout
