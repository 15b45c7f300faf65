/*
 * Turns a row width, a lead kind, button sizes and meta items into the frames of a card row. The
 * order of the steps matters: the width left for text decides how the meta line wraps, its height
 * decides the body height, and the lead, the text and the wide row's buttons are then centred in
 * that body. Nothing is kept between calls, so equal input gives equal frames.
 */
#include "app/Shared/Cards/HomeCardRowGeometry.h"

#include "app/Shared/Cards/HomeCardMetaLayout.h"

#include <algorithm>

namespace {

struct RowMetrics {
    double wideMargin = 16;
    double narrowMargin = 12;
    QSizeF wideCover {96, 54};
    QSizeF narrowCover {84, 47};
    QSizeF wideTime {56, 47};
    QSizeF narrowTime {48, 47};
    double titleHeight = 18;
    double titleToMeta = 23; // title height + the gap of 5
    double buttonGap = 6;
    double wideTextGap = 14;   // lead to text, text to buttons
    double narrowTextGap = 10; // lead to text; body to the first button row
    // Keeps the text width positive when the lead and the buttons use up the row, so the meta
    // layout is never asked to flow into zero or negative width.
    double textFloor = 80;
    double wrapFloor = 40;
    // Distance from one button row's top to the next; with buttons 30 high it leaves 6 between
    // rows, the same as buttonGap.
    double buttonRowStep = 36;
};
const RowMetrics metrics;

} // namespace

HomeCardRowGeometry HomeCardRowGeometry::compute(HomeCardLeadView::Content::Kind lead,
                                                 const std::vector<QSizeF> &actionSizes,
                                                 const std::vector<HomeCardMetaItem> &metaItems, double W)
{
    const bool wide = W >= wideFrom;
    const double p = wide ? metrics.wideMargin : metrics.narrowMargin;
    const bool cover = lead == HomeCardLeadView::Content::Kind::cover;
    const QSizeF leadSize =
        cover ? (wide ? metrics.wideCover : metrics.narrowCover) : (wide ? metrics.wideTime : metrics.narrowTime);
    HomeCardRowGeometry g;
    g.actionFrames.reserve(actionSizes.size());
    double textX = 0;
    double textWidth = 0;
    double rightLimit = 0;
    if (wide) {
        textX = p + leadSize.width() + metrics.wideTextGap;
        double buttons = 0;
        for (const QSizeF &size : actionSizes)
            buttons += size.width();
        if (!actionSizes.empty())
            buttons += metrics.buttonGap * double(actionSizes.size() - 1);
        // Right edge of the text. At W = 560 with a 96 wide cover and one button 60 wide, textX is
        // 16 + 96 + 14 = 126, the limit is 560 - 16 - (60 + 14) = 470 and the text gets 344.
        rightLimit = W - metrics.wideMargin - (actionSizes.empty() ? 0 : buttons + metrics.wideTextGap);
        textWidth = std::max(rightLimit - textX, metrics.textFloor);
    } else {
        textX = metrics.narrowMargin + leadSize.width() + metrics.narrowTextGap;
        textWidth = std::max(W - metrics.narrowMargin - textX, metrics.textFloor);
    }
    const double metaHeight = HomeCardMetaLayout::layout(metaItems, textWidth).height;
    const double textBlock = metaHeight + metrics.titleToMeta;
    // The taller of lead and text sets the body. A 54 high cover beside one meta line (23 + 20 =
    // 43) gives 54, and the text block then starts 5.5 below the margin.
    const double body = std::max(leadSize.height(), textBlock);

    if (wide) {
        // The first button's height stands for all of them, here and in the narrow branch, so the
        // buttons are expected to be equally high.
        const double buttonHeight = actionSizes.empty() ? 0 : actionSizes.front().height();
        // Starts one gap after the text limit, which makes the last button end at the right
        // margin: 470 + 14 + 60 = 544 = 560 - 16.
        double x = rightLimit + metrics.wideTextGap;
        for (const QSizeF &size : actionSizes) {
            g.actionFrames.emplace_back(x, metrics.wideMargin + (body - buttonHeight) / 2, size.width(), size.height());
            x += size.width() + metrics.buttonGap;
        }
        g.height = body + 2 * metrics.wideMargin;
    } else {
        const double available = std::max(W - 2 * metrics.narrowMargin, metrics.wrapFloor);
        // Greedy wrap that keeps the buttons' order, so actionFrames still matches actionSizes
        // index by index. With 336 available, widths 150, 150 and 100 give a first row of 306 and
        // a second row holding the 100, since 306 + 6 + 100 is too wide.
        std::vector<std::vector<QSizeF>> rows;
        double rowWidth = 0;
        for (const QSizeF &size : actionSizes) {
            // A button opens a row when the current one is full (or there is none yet).
            if (rows.empty() || rowWidth + metrics.buttonGap + size.width() > available) {
                rows.push_back({size});
                rowWidth = size.width();
            } else {
                rows.back().push_back(size);
                rowWidth += metrics.buttonGap + size.width();
            }
        }
        const double firstTop = p + body + metrics.narrowTextGap;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            double sum = 0;
            for (const QSizeF &size : rows[r])
                sum += size.width();
            sum += metrics.buttonGap * double(rows[r].size() - 1);
            double x = (W - metrics.narrowMargin) - sum;
            const double top = firstTop + metrics.buttonRowStep * double(r);
            for (const QSizeF &size : rows[r]) {
                g.actionFrames.emplace_back(x, top, size.width(), size.height());
                x += size.width() + metrics.buttonGap;
            }
        }
        g.height = p + body + p;
        if (!rows.empty()) {
            const double rowHeight = actionSizes.front().height();
            const double R = double(rows.size());
            // Two rows 30 high add 10 + 60 + 6 = 76 under the body, which ends the row exactly one
            // margin below the last button.
            g.height += metrics.narrowTextGap + rowHeight * R + (metrics.buttonRowStep - rowHeight) * (R - 1);
        }
    }
    g.leadFrame = QRectF(p, p + (body - leadSize.height()) / 2, leadSize.width(), leadSize.height());
    const double titleY = p + (body - textBlock) / 2;
    g.titleFrame = QRectF(textX, titleY, textWidth, metrics.titleHeight);
    g.metaFrame = QRectF(textX, titleY + metrics.titleToMeta, textWidth, metaHeight);
    return g;
}
