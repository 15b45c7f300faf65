/*
 * Computes the home window's rectangles from sizes alone, with no widgets and no stored state.
 * panels divides the root into rail, main and side and places the join bar, status line and page
 * inside main; homePage and toast place their content within the sizes they are given. The width
 * steps 980 and 1180 recur across the helpers, so changing one means changing the others.
 */
#include "app/Home/HomeLayout.h"

#include <algorithm>
#include <cmath>

namespace HomeLayout {

namespace {

double railWidth(double w)
{
    return w >= 1180 ? 88 : w >= 980 ? 80 : 72;
}

double margin(double w)
{
    return w >= 1180 ? 36 : w >= 980 ? 34 : 30;
}

bool tallWide(double w, double h)
{
    return w >= 1100 && h >= 940;
}

double toastMaxWidth(double rootWidth, double mainWidth)
{
    const double d = rootWidth >= 1180 ? 72 : rootWidth >= 980 ? 68 : 60;
    return std::clamp(mainWidth - d, 160.0, 560.0);
}

} // namespace

std::optional<Panels> panels(QSizeF root, Page page)
{
    const double W = root.width();
    const double H = root.height();
    if (W <= 1 || H <= 1)
        return std::nullopt;
    Panels p;
    const double R = railWidth(W);
    p.rail = {0, 0, R, H};
    const bool T = tallWide(W, H);
    p.sideDateFontSize = T ? 40 : 32;
    // A narrow window stacks the side under main: 900 x 700 gives a rail of 72, main 828 x 434 and
    // side 828 x 266.
    if (W < 980) {
        const double M = std::max(std::round(H * 0.62), 320.0);
        p.main = {R, 0, W - R, M};
        p.side = {R, M, W - R, std::max(H - M, 0.0)};
        p.sideTwoSection = true;
    } else {
        // 1200 x 800 is not tall enough for 480, so the side takes 440 and main 1200 - 88 - 440 =
        // 672.
        const double S = T ? 480 : W >= 1180 ? 440 : 380;
        p.main = {R, 0, std::max(W - R - S, 0.0), H};
        p.side = {W - S, 0, S, H};
    }
    p.joinBarCompact = W < 760;
    const double w = p.main.width();
    const double h = p.main.height();
    // Main can vanish in a window that passed the first test; the outer rectangles are still
    // returned, with the inner ones left at their defaults.
    if (w <= 1 || h <= 1)
        return p;
    const double P = margin(W);
    const double Y0 = W >= 980 ? 30 : 20;
    const double C = std::max(w - 2 * P, 0.0);
    double Y1 = 0;
    if (page == Page::home) {
        p.joinBar = {P, Y0, C, 56};
        p.status = {P, Y0 + 62, C, 16};
        Y1 = Y0 + 86;
    } else {
        p.joinBar = {0, 0, 0, 0};
        p.status = {P, Y0, C, 16};
        Y1 = Y0 + 24;
    }
    p.page = {0, Y1, w, std::max(h - Y1, 0.0)};
    return p;
}

double greetingFontSize(double rootWidth)
{
    return rootWidth < 980 ? 23 : 22;
}

HomePage homePage(HomeMetrics metrics, QSizeF frame, double tileSide)
{
    const double G = tileSide + 28;
    double y = 22;
    // Here 72 + G is the height from greeting to grid bottom. A tile side of 100 in a frame 800
    // high gives (800 - 200) / 2 = 300.
    if (tallWide(metrics.width, metrics.height))
        y = std::max(std::round((frame.height() - (72 + G)) * 0.5), 20.0);
    const double P = margin(metrics.width);
    const double C = std::max(frame.width() - 2 * P, 0.0);
    HomePage result;
    result.greeting = {P, y, C, 26};
    result.subLine = {P, y + 32, C, 18};
    result.grid = {P, y + 72, C, G};
    result.greetingFontSize = greetingFontSize(metrics.width);
    return result;
}

double toastTextWidth(double rootWidth, double mainWidth)
{
    // 28 is the padding toast adds back to the text width.
    return std::max(toastMaxWidth(rootWidth, mainWidth) - 28, 80.0);
}

std::optional<QRectF> toast(double rootWidth, QSizeF mainSize, QSizeF textSize, double lineHeight,
                            const std::optional<QRectF> &clearOf)
{
    if (mainSize.width() <= 1 || mainSize.height() <= 1)
        return std::nullopt;
    const double MW = toastMaxWidth(rootWidth, mainSize.width());
    const double width = std::max(std::min(std::ceil(textSize.width()) + 28, MW), 120.0);
    // The text height is capped at two lines: with lines of 18, a 60 high text gives 36 + 18 = 54.
    const double height = std::max(std::min(2 * lineHeight, std::ceil(textSize.height())) + 18, lineHeight + 18);
    const double x = std::round((mainSize.width() - width) / 2);
    double y = std::round((mainSize.height() - height) / 2);
    // A centred toast that would overlap `clearOf` moves 12 below it, but not past main's bottom;
    // the outer max keeps y from going negative.
    if (clearOf && QRectF(x, y, width, height).intersects(*clearOf))
        y = std::max(std::min(std::round(clearOf->bottom() + 12), mainSize.height() - height), 0.0);
    return QRectF(x, y, width, height);
}

} // namespace HomeLayout
