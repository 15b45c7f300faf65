#pragma once

#include "app/Shared/Cards/HomeCardMetaItem.h"

#include <QRectF>

#include <vector>

class QPainter;

// The flow rule of a card's meta line (lines 20 high, 23 apart; " · " between neighbouring texts;
// chips 8 apart from their neighbours) and the chip drawing. The card row's geometry and the meta
// view both call the same rule.
namespace HomeCardMetaLayout {

inline const QString separator = QStringLiteral(" \u00B7 ");

struct Placement {
    HomeCardMetaItem item;
    QString prefix; // empty or separator
    QRectF rect;    // in the meta view's coordinates

    bool operator==(const Placement &) const = default;
};

struct Result {
    double height = 0;
    std::vector<Placement> placements;
};

Result layout(const std::vector<HomeCardMetaItem> &items, double width);

void drawChip(QPainter &painter, const HomeCardChip &chip, const QRectF &rect);

} // namespace HomeCardMetaLayout
