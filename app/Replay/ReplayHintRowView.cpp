/*
 * Shows one line of hint text in a row of fixed height, placing the label by hand on each resize
 * instead of through a layout.
 */
#include "app/Replay/ReplayHintRowView.h"

#include "app/Replay/ReplayLabels.h"
#include "app/Shared/HomeKit/HomeAccessibility.h"
#include "app/Shared/HomeKit/HomeTheme.h"

#include <QLabel>

#include <algorithm>
#include <cmath>

ReplayHintRowView::ReplayHintRowView(const QString &text, QWidget *parent)
    : QWidget(parent)
    , label_(replayMakeLabel(text, 13, QFont::Normal, HomeTheme::mutedSoft))
{
    label_->setParent(this);
    label_->setToolTip(text);
    // One static text for assistive tools: the row speaks, its label does not.
    setHomeAccessibleRole(this, QAccessible::StaticText);
    setAccessibleName(text);
    label_->setAccessibleName(QString());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
}

QRect ReplayHintRowView::labelFrame(QSize rowSize)
{
    // For the usual height of 34 this gives (34 - 16) / 2 = 9. The width leaves 2 on both sides,
    // so 100 becomes 96, but it never falls below 20, even in a narrower row.
    const int y = int(std::round((rowSize.height() - 16) / 2.0));
    return {2, y, std::max(rowSize.width() - 4, 20), 16};
}

QSize ReplayHintRowView::sizeHint() const
{
    // The width of 0 asks for none of its own; the text length does not widen the row.
    return {0, kHeight};
}

void ReplayHintRowView::resizeEvent(QResizeEvent *)
{
    label_->setGeometry(labelFrame(size()));
}
