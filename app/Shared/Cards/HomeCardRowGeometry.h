#pragma once

#include "app/Shared/Cards/HomeCardLeadView.h"
#include "app/Shared/Cards/HomeCardMetaItem.h"

#include <QRectF>

#include <vector>

// Where a card row's pieces go at a width: wide rows (560 and more) put the buttons right of the
// text, narrow rows wrap them into right-aligned rows under the body. Coordinates are the row's,
// top-left.
struct HomeCardRowGeometry {
    double height = 0;
    QRectF leadFrame;
    QRectF titleFrame;
    QRectF metaFrame;
    std::vector<QRectF> actionFrames;

    static constexpr double wideFrom = 560;

    // `actionSizes` are the buttons' own sizes (HomeCardActionButton::measure), in order.
    static HomeCardRowGeometry compute(HomeCardLeadView::Content::Kind lead, const std::vector<QSizeF> &actionSizes,
                                       const std::vector<HomeCardMetaItem> &metaItems, double width);
};
