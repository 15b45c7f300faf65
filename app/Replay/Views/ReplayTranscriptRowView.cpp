/*
 * Draws one transcript line with three labels and reports presses through onSeek. The constructor
 * fills the labels, resizeEvent() places them at fixed offsets, and the paint handler adds the
 * hover fill and the separator beneath them. The width of the time column is shared by all rows
 * and by the pane that measures the text, so the texts line up and the heights fit.
 */
#include "app/Replay/Views/ReplayTranscriptRowView.h"

#include "app/Replay/ReplayLabels.h"
#include "app/Replay/ReplayTheme.h"
#include "app/Replay/Views/ReplaySidePanelLogic.h"
#include "app/Shared/Style/StylePainting.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTimeSize = 14;
constexpr int kTimeWidth = 56;
constexpr int kTimeGap = 8;

QFont timeFont()
{
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The fixed font takes its point size from the system font at the same nominal size, so the
    // digits match the other labels in scale.
    digits.setPointSizeF(inClassSystemFont(kTimeSize).pointSizeF());
    return digits;
}

int timeWidth()
{
    // Measured once and kept for all rows; a later change of the system font does not move the
    // column.
    static const int width =
        std::max(kTimeWidth, int(std::ceil(QFontMetricsF(timeFont()).horizontalAdvance(QStringLiteral("00:00:00")))));
    return width;
}

} // namespace

// With a time column of 56 the text starts at 64.
int ReplayTranscriptRowView::textLeft()
{
    return timeWidth() + kTimeGap;
}

// The labels read the member line, not the parameter, which has been moved from by then; line must
// stay declared before them.
ReplayTranscriptRowView::ReplayTranscriptRowView(ReplayTranscriptLine l, bool isSeekable, QWidget *parent)
    : QWidget(parent)
    , line(std::move(l))
    , seekable(isSeekable)
    , timeLabel_(replayMakeLabel(replayTranscriptTimeText(line), kTimeSize, QFont::Normal, ReplayTheme::muted()))
    , nameLabel_(replayMakeLabel(replayTranscriptName(line), 14.5, QFont::Bold, ReplayTheme::primary()))
    , textLabel_(replayMakeWrappingLabel(line.text, 15, QFont::Normal, ReplayTheme::transcriptText()))
{
    timeLabel_->setFont(timeFont());
    textLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (QLabel *label : {timeLabel_, nameLabel_, textLabel_}) {
        label->setParent(this);
        // Presses on a label go through to the row, so the whole row is one target.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (seekable)
        setCursor(Qt::PointingHandCursor);
}

void ReplayTranscriptRowView::resizeEvent(QResizeEvent *)
{
    const int W = width(), left = textLeft();
    timeLabel_->setGeometry(0, 9, timeWidth(), 16);
    nameLabel_->setGeometry(left, 8, std::max(W - left, 10), 17);
    // The text starts at 29 and leaves 7 below it, so a row 60 high gives it 24.
    textLabel_->setGeometry(left, 29, std::max(W - left, 10), std::max(height() - 36, 16));
}

void ReplayTranscriptRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (hovered_)
        painter.fillRect(rect(), ReplayTheme::rowHover());
    QColor separator = ReplayTheme::line();
    separator.setAlphaF(0.7F);
    painter.setPen(QPen(separator, 1));
    // Half a pixel up puts the line on the middle of the last pixel row.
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
