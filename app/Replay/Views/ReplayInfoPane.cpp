/*
 * Creates one row widget per fact and stacks the rows in a scrolling document. Heights come from
 * measuring the wrapped value text, so they are worked out again on each layout pass.
 */
#include "app/Replay/Views/ReplayInfoPane.h"

#include "app/Replay/Views/ReplayInfoRowView.h"
#include "app/Replay/Views/ReplayLayout.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

ReplayInfoPane::ReplayInfoPane(const std::vector<ReplayInfoRow> &rows, QWidget *parent)
    : ReplayPaneView(parent)
    , scroll_(makeScroll(this))
    , doc_(new QWidget)
{
    kicker()->setText(QStringLiteral("课程与录制概览"));
    scroll_->setWidget(doc_);
    // Must follow setWidget(), which turns the background fill on.
    doc_->setAutoFillBackground(false);
    for (const ReplayInfoRow &row : rows)
        rows_.push_back(new ReplayInfoRowView(row, doc_));
}

void ReplayInfoPane::layoutContent()
{
    const QRect content = contentRect();
    scroll_->setGeometry(content);
    const int bar = scroll_->verticalScrollBar()->isVisible() ? scroll_->verticalScrollBar()->width() : 0;
    const int docW = std::max(content.width() - bar, 10);
    // The 98 is where ReplayInfoRowView starts its value label; the two must agree, or the text
    // wraps differently from how it was measured.
    const double valueW = std::max(docW - 98.0, 20.0);
    int y = 0;
    for (ReplayInfoRowView *row : rows_) {
        const QLabel *value = row->valueLabel();
        const int h = static_cast<int>(
            ReplayLayout::infoRowHeight(ReplayLayout::textHeight(value->text(), value->font(), valueW)));
        row->setGeometry(0, y, docW, h);
        y += h;
    }
    // At least as tall as the viewport, so a short list still fills it.
    doc_->resize(docW, std::max(content.height(), y));
}
