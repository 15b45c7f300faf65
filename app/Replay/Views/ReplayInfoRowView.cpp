/*
 * Shows a key in a fixed left column and its wrapping value in the remaining width.
 */
#include "app/Replay/Views/ReplayInfoRowView.h"

#include "app/Replay/ReplayLabels.h"
#include "app/Replay/ReplayTheme.h"

#include <QLabel>

#include <algorithm>

ReplayInfoRowView::ReplayInfoRowView(const ReplayInfoRow &row, QWidget *parent)
    : QWidget(parent)
    , keyLabel_(replayMakeLabel(row.key, 14.5, QFont::Normal, ReplayTheme::muted()))
    , valueLabel_(replayMakeWrappingLabel(row.value, 14.5, QFont::Normal, ReplayTheme::text()))
{
    valueLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    keyLabel_->setParent(this);
    valueLabel_->setParent(this);
}

void ReplayInfoRowView::resizeEvent(QResizeEvent *)
{
    keyLabel_->setGeometry(0, 2, 86, 18);
    // ReplayInfoPane measures the value with the same 98. A 36-high text gets a row of 44 and a
    // label of 40, so it is not clipped.
    valueLabel_->setGeometry(98, 2, std::max(width() - 98, 10), std::max(height() - 4, 16));
}
