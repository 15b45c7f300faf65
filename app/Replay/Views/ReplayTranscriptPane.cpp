/*
 * Builds one row per transcript line at construction and stacks the rows in a document widget
 * inside a scroll area. A press on a row with an offset runs through the row's onSeek to the
 * pane's onSeekMs. layoutContent() gives the rows their places and heights, which depend on the
 * width left for the wrapped text. Without lines, a single label takes the place of the rows.
 */
#include "app/Replay/Views/ReplayTranscriptPane.h"

#include "app/Replay/ReplayLabels.h"
#include "app/Replay/ReplayTheme.h"
#include "app/Replay/Views/ReplayLayout.h"
#include "app/Replay/Views/ReplaySidePanelLogic.h"
#include "app/Replay/Views/ReplayTranscriptRowView.h"
#include "app/Shared/Style/StylePainting.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

ReplayTranscriptPane::ReplayTranscriptPane(std::vector<ReplayTranscriptLine> lines, QWidget *parent)
    : ReplayPaneView(parent)
    , scroll_(makeScroll(this))
    , doc_(new QWidget)
{
    kicker()->setText(replayTranscriptKicker(lines));
    // The scroll area takes ownership of the document, and the rows are its children, so they go
    // with it.
    scroll_->setWidget(doc_);
    doc_->setAutoFillBackground(false);
    for (const ReplayTranscriptLine &line : lines) {
        auto *row = new ReplayTranscriptRowView(line, line.offsetMs.has_value(), doc_);
        // The callback keeps its own copy of the offset and looks up onSeekMs at the press, so the
        // owner may set that later. An offset of -200 seeks to 0.
        row->onSeek = [pane = QPointer<ReplayTranscriptPane>(this), offset = line.offsetMs] {
            if (pane && offset && pane->onSeekMs)
                pane->onSeekMs(std::max<std::int64_t>(*offset, 0));
        };
        rows_.push_back(row);
    }
    if (lines.empty()) {
        QLabel *label = replayMakeWrappingLabel(QStringLiteral("这节课没有可用的逐字稿。"), 15, QFont::Normal,
                                                ReplayTheme::muted());
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setParent(doc_);
        emptyLabel_ = label;
    }
}

void ReplayTranscriptPane::layoutContent()
{
    const QRect content = contentRect();
    scroll_->setGeometry(content);
    const int bar = scroll_->verticalScrollBar()->isVisible() ? scroll_->verticalScrollBar()->width() : 0;
    const int docW = std::max(content.width() - bar, 10);
    const QFont font = inClassSystemFont(15);
    // The height is measured at the width the row gives its text label, the row's width less
    // textLeft(); if the two differed, wrapped lines would be cut off.
    const double textW = std::max(docW - double(ReplayTranscriptRowView::textLeft()), 20.0);
    int y = 0;
    for (ReplayTranscriptRowView *row : rows_) {
        const int h =
            static_cast<int>(ReplayLayout::transcriptRowHeight(ReplayLayout::textHeight(row->line.text, font, textW)));
        row->setGeometry(0, y, docW, h);
        y += h;
    }
    if (emptyLabel_)
        emptyLabel_->setGeometry(0, 40, docW, 60);
    doc_->resize(docW, std::max(content.height(), y));
}
