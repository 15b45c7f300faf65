/*
 * Enlarges the base class's hint: 60x24 becomes 88x30, for example.
 */
#include "app/Shared/PanelTabButton.h"

#include <algorithm>

QSize PanelTabButton::sizeHint() const
{
    const QSize natural = QPushButton::sizeHint();
    return {natural.width() + extraWidth, std::max(natural.height(), minHeight)};
}
