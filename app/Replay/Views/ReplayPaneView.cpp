/*
 * Provides the frame that side panel panes share. A resize, or a direct layoutPane() call, places
 * the kicker first and then hands over to the subclass's layoutContent().
 */
#include "app/Replay/Views/ReplayPaneView.h"

#include "app/Replay/ReplayLabels.h"
#include "app/Replay/ReplayTheme.h"

#include <QLabel>
#include <QScrollArea>

#include <algorithm>

ReplayPaneView::ReplayPaneView(QWidget *parent)
    : QWidget(parent)
    , kicker_(replayMakeLabel({}, 14, QFont::Normal, ReplayTheme::muted()))
{
    kicker_->setParent(this);
}

QRect ReplayPaneView::contentRect() const
{
    // The kicker is 18 high, which leaves a gap of 10. A pane lower than 28 gives height 0, not a
    // negative one.
    return {0, 28, width(), std::max(height() - 28, 0)};
}

void ReplayPaneView::resizeEvent(QResizeEvent *)
{
    layoutPane();
}

void ReplayPaneView::layoutPane()
{
    kicker_->setGeometry(0, 0, width(), 18);
    layoutContent();
}

QScrollArea *ReplayPaneView::makeScroll(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The pane using it must size the inner widget itself.
    scroll->setWidgetResizable(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    return scroll;
}
