/*
 * Decides from a replay item's fields whether its row can be played or rated, and fades a row.
 */
#include "app/Replay/ReplayRowRules.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace ReplayRowRules {

bool playable(const ReplayItem &item)
{
    return item.status == QLatin1String("ok");
}

bool rateable(const ReplayItem &item)
{
    if (item.canRate)
        return *item.canRate;
    // Upper-casing makes "host" and "Host" count alike.
    return item.role.toUpper() != QLatin1String("HOST");
}

bool rated(const ReplayItem &item)
{
    return item.score >= 1 && item.score <= 3;
}

void dim(QWidget &row)
{
    // The row owns the effect; setting another deletes the previous one.
    auto *effect = new QGraphicsOpacityEffect(&row);
    effect->setOpacity(kDimmedOpacity);
    row.setGraphicsEffect(effect);
}

} // namespace ReplayRowRules
