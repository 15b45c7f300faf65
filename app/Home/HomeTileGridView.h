#pragma once

#include "app/Home/HomeTileButton.h"

#include <QWidget>

#include <array>
#include <functional>
#include <map>

// The row of four action tiles on the home page. The tile side follows the window's size class;
// the owner asks mainTileSize for the same side when it places the grid.
class HomeTileGridView : public QWidget {
    Q_OBJECT
public:
    explicit HomeTileGridView(QWidget *parent = nullptr);

    std::function<void(HomeTileAction)> onAction;

    const std::array<HomeTileButton *, 4> &buttons() const { return buttons_; }
    std::map<HomeTileAction, HomeTileButton *> buttonsByAction() const;
    const HomeMetrics &metrics() const { return metrics_; }
    void setMetrics(HomeMetrics metrics);

    struct SizeClass {
        double largestSide;
        double reserve;
        double columnGap;
        double rowGap;
        bool operator==(const SizeClass &) const = default;
    };
    static SizeClass sizeClass(HomeMetrics metrics);
    // The side of the tiles in a grid `gridWidth` wide for these metrics.
    static double tileSide(HomeMetrics metrics, double gridWidth);
    // The tiles' frames in a grid of `gridSize` (top-left coordinates).
    static std::array<QRectF, 4> tileFrames(HomeMetrics metrics, QSizeF gridSize);
    // The side the grid will choose inside the main column of a window of these metrics.
    static double mainTileSize(HomeMetrics metrics);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyLayout();

    std::array<HomeTileButton *, 4> buttons_ {};
    HomeMetrics metrics_;
};
