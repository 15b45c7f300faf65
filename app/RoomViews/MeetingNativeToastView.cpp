/*
 * Wraps a short message in a painted box whose height follows its line count. Measuring rests on
 * the label's current text and font: sizeHint() picks a width that fits the text on one line, and
 * heightForWidth() turns a width into a height through lineCount().
 */
#include "app/RoomViews/MeetingNativeToastView.h"

#include "app/Shared/Style/StylePainting.h"

#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

MeetingNativeToastView::MeetingNativeToastView(const MeetingToastStyle &st, QWidget *parent)
    : QWidget(parent)
    , st_(st)
    , label_(new QLabel(this))
{
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label_->setWordWrap(true);
    applyTextStyle(*label_, st_.text);
    // Two lines at most: a longer message is cut below the second.
    label_->setMaximumHeight(st_.maxLines * label_->fontMetrics().lineSpacing());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(int(st_.insetX), int(st_.insetY), int(st_.insetX), int(st_.insetY));
    layout->addWidget(label_);
}

int MeetingNativeToastView::textWidth(int width) const
{
    // The floor of 1 keeps the line width positive: with an inset of 16, a width of 20 would
    // otherwise give -12.
    return std::max(width - 2 * int(st_.insetX), 1);
}

int MeetingNativeToastView::lineCount(int width) const
{
    QTextLayout layout(label_->text(), label_->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    // A line needs its width before the next createLine(), since that width decides where the
    // following line starts.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(textWidth(width));
        ++lines;
    }
    layout.endLayout();
    // An empty message still takes the height of one line.
    return std::clamp(lines, 1, st_.maxLines);
}

QSize MeetingNativeToastView::sizeHint() const
{
    const int single = label_->fontMetrics().horizontalAdvance(label_->text());
    const int width = single + 2 * int(st_.insetX) + 1;
    return {width, heightForWidth(width)};
}

int MeetingNativeToastView::heightForWidth(int width) const
{
    return lineCount(width) * label_->fontMetrics().lineSpacing() + 2 * int(st_.insetY);
}

void MeetingNativeToastView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBox(painter, rect(), st_.box);
}
