#include "app/Replay/Views/ReplayTranscriptRowView.h"

#include "app/Replay/ReplayLabels.h"
#include "app/Replay/ReplayTheme.h"
#include "app/Replay/Views/ReplaySidePanelLogic.h"

#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

ReplayTranscriptRowView::ReplayTranscriptRowView(ReplayTranscriptLine l, bool isSeekable, QWidget *parent)
    : QWidget(parent)
    , line(std::move(l))
    , seekable(isSeekable)
    , timeLabel_(replayMakeLabel(replayTranscriptTimeText(line), 14, QFont::Normal, ReplayTheme::muted()))
    , nameLabel_(replayMakeLabel(replayTranscriptName(line), 14.5, QFont::Bold, ReplayTheme::primary()))
    , textLabel_(replayMakeWrappingLabel(line.text, 15, QFont::Normal, ReplayTheme::transcriptText()))
{
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(timeLabel_->font().pointSizeF());
    timeLabel_->setFont(digits);
    textLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (QLabel *label : {timeLabel_, nameLabel_, textLabel_}) {
        label->setParent(this);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (seekable)
        setCursor(Qt::PointingHandCursor);
}

void ReplayTranscriptRowView::resizeEvent(QResizeEvent *)
{
    const int W = width();
    timeLabel_->setGeometry(0, 9, 56, 16);
    nameLabel_->setGeometry(64, 8, std::max(W - 64, 10), 17);
    textLabel_->setGeometry(64, 29, std::max(W - 64, 10), std::max(height() - 36, 16));
}

void ReplayTranscriptRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (hovered_)
        painter.fillRect(rect(), ReplayTheme::rowHover());
    QColor separator = ReplayTheme::line();
    separator.setAlphaF(0.7F);
    painter.setPen(QPen(separator, 1));
    painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

void ReplayTranscriptRowView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (seekable && onSeek)
        onSeek();
}

void ReplayTranscriptRowView::enterEvent(QEnterEvent *)
{
    if (seekable) {
        hovered_ = true;
        update();
    }
}

void ReplayTranscriptRowView::leaveEvent(QEvent *)
{
    hovered_ = false;
    update();
}
