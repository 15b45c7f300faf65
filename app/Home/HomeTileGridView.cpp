/*
 * Lays out four tile buttons in a row and reports clicks through onAction. The window metrics
 * choose a size class, the class and the grid width give the tile side, and the side gives the
 * frames. The layout runs again on new metrics and on a resize. The calculations are static, so
 * the owner can ask for the tile side before the grid has a size.
 */
#include "app/Home/HomeTileGridView.h"

#include <algorithm>

namespace {

// The values are largestSide, reserve, columnGap and rowGap. In each class the reserve equals
// three column gaps, such as 3 * 44 = 132, so the two must change together.
constexpr HomeTileGridView::SizeClass large {188, 132, 44, 26};
constexpr HomeTileGridView::SizeClass wide {206, 78, 26, 26};
constexpr HomeTileGridView::SizeClass medium {108, 84, 28, 18};
constexpr HomeTileGridView::SizeClass small {120, 96, 32, 22};
constexpr double minSide = 60;
// Equal to the label band in HomeTileButton, which subtracts it from the height to get back a
// square as wide as the tile.
constexpr double labelBand = 28;
constexpr int columns = 4;

} // namespace

HomeTileGridView::HomeTileGridView(QWidget *parent)
    : QWidget(parent)
{
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        auto *button = new HomeTileButton(allHomeTileActions[i], this);
        // onAction is read at the click, so the owner may set or replace it after construction.
        connect(button, &QAbstractButton::clicked, this, [this, button] {
            if (onAction)
                onAction(button->tileAction());
        });
        buttons_[i] = button;
    }
}

std::map<HomeTileAction, HomeTileButton *> HomeTileGridView::buttonsByAction() const
{
    std::map<HomeTileAction, HomeTileButton *> byAction;
    for (HomeTileButton *button : buttons_)
        byAction[button->tileAction()] = button;
    return byAction;
}

void HomeTileGridView::setMetrics(HomeMetrics metrics)
{
    metrics_ = metrics;
    // Needed besides resizeEvent, because new metrics can change the size class while the grid
    // keeps its size.
    applyLayout();
}

HomeTileGridView::SizeClass HomeTileGridView::sizeClass(HomeMetrics m)
{
    // The first match wins: 1100 x 940 is large, 1200 x 800 wide, 1150 x 800 medium.
    if (m.width >= 1100 && m.height >= 940)
        return large;
    if (m.width >= 1180)
        return wide;
    if (m.width >= 980)
        return medium;
    return small;
}

double HomeTileGridView::tileSide(HomeMetrics metrics, double gridWidth)
{
    const SizeClass c = sizeClass(metrics);
    // In the wide class a 700 grid gives (700 - 78) / 4 = 155.5, a 300 grid 55.5 raised to 60, and
    // a 1000 grid 230.5 cut to 206.
    return std::min(std::max((gridWidth - c.reserve) / columns, minSide), c.largestSide);
}

std::array<QRectF, 4> HomeTileGridView::tileFrames(HomeMetrics metrics, QSizeF gridSize)
{
    const SizeClass c = sizeClass(metrics);
    const double side = tileSide(metrics, gridSize.width());
    const double tileHeight = side + labelBand;
    std::array<QRectF, 4> frames;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const double column = double(i % columns);
        const double row = double(i / columns);
        frames[i] = QRectF(column * (c.columnGap + side), row * (c.rowGap + tileHeight), side, tileHeight);
    }
    return frames;
}

double HomeTileGridView::mainTileSize(HomeMetrics m)
{
    // Derives the main column's width from the window by subtracting fixed amounts: 1280 x 800
    // leaves 1280 - 88 - 440 - 72 = 680, hence a side of (680 - 78) / 4 = 150.5.
    const double W = m.width;
    double d = 0;
    if (W < 980)
        d = W - 72 - 60;
    else if (W < 1100)
        d = W - 80 - 380 - 68;
    else if (W < 1180)
        d = W - 80 - (m.height >= 940 ? 480 : 380) - 68;
    else
        d = W - 88 - (m.height >= 940 ? 480 : 440) - 72;
    return tileSide(m, std::max(d, 0.0));
}

void HomeTileGridView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyLayout();
}

void HomeTileGridView::applyLayout()
{
    const auto frames = tileFrames(metrics_, size());
    // toAlignedRect rounds outwards, so a fractional side of 150.5 doesn't cost the button a
    // pixel.
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setGeometry(frames[i].toAlignedRect());
}
