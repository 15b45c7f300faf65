/*
 * Draws a pill with a previous button, a page label and a next button, and reports clicks through
 * onPrev and onNext. It does not change the page itself: the owner reacts to a callback and calls
 * configure with the new page, which sets the label, the enabled buttons and the height. Sizes
 * come from the regular or the compact style according to compact_, and sizeHint and layOut use
 * the same sums, so they must change together.
 */
#include "app/RoomViews/MeetingNativeMemberWallPagerView.h"

#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/Style/StylePainting.h"

#include <QLabel>
#include <QPainter>

#include <algorithm>

MeetingNativeMemberWallPagerView::MeetingNativeMemberWallPagerView(const MeetingWallPagerStyle &st,
                                                                   const MeetingMemberWallStyle &wall, QWidget *parent)
    : QWidget(parent)
    , st_(st)
    , wall_(wall)
{
    prevButton_ = makeButton(true);
    pageLabel_ = new QLabel(QStringLiteral("1/1"), this);
    pageLabel_->setTextFormat(Qt::PlainText);
    pageLabel_->setAlignment(Qt::AlignCenter);
    applyTextStyle(*pageLabel_, st_.label);
    nextButton_ = makeButton(false);
    // Comes last because sizeHint measures the label, which needs its text and style by then.
    resize(sizeHint());
}

IconOnlyButton *MeetingNativeMemberWallPagerView::makeButton(bool previous)
{
    IconOnlyButtonStyle style = iconOnlyButton;
    style.cornerRadius = wall_.regular.pagerButton / 2;
    style.disabledIconOpacity = st_.disabledOpacity;
    style.focusRing.reset();
    const QString name = previous ? QStringLiteral("上一页") : QStringLiteral("下一页");
    auto *button = new IconOnlyButton(previous ? InClassIcon::chevronLeft : InClassIcon::chevronRight, name,
                                      st_.chevron, st_.chevronTint, style, this);
    button->setBaseColor(st_.buttonFill);
    button->setAccessibleName(name);
    button->setFixedSize(int(wall_.regular.pagerButton), int(wall_.regular.pagerButton));
    connect(button, &QAbstractButton::clicked, this, [this, previous] {
        // The callback is looked up at click time, so the owner may set or replace it after
        // construction; an empty one makes the click do nothing.
        const auto &callback = previous ? onPrev : onNext;
        if (callback)
            callback();
    });
    return button;
}

int MeetingNativeMemberWallPagerView::pillHeight() const
{
    return int((compact_ ? wall_.compact : wall_.regular).pagerHeight);
}

int MeetingNativeMemberWallPagerView::buttonSize() const
{
    return int((compact_ ? wall_.compact : wall_.regular).pagerButton);
}

// The page counts from zero and the label from one. Page 5 of 3 is clamped to 2 and reads "3/3"
// with next disabled; a count of 0 reads "1/1" with both buttons disabled and the pager hidden.
void MeetingNativeMemberWallPagerView::configure(int page, int pageCount, bool compact)
{
    setVisible(pageCount >= 2);
    const int p = std::clamp(page, 0, std::max(pageCount - 1, 0));
    prevButton_->setEnabled(p > 0);
    nextButton_->setEnabled(p < pageCount - 1);
    const int total = pageCount < 2 ? 1 : pageCount;
    pageLabel_->setText(QStringLiteral("%1/%2").arg(p + 1).arg(total));
    pageLabel_->setAccessibleName(QStringLiteral("第 %1 页，共 %2 页").arg(p + 1).arg(total));
    if (compact != compact_) {
        // Must be stored before the loop, since buttonSize reads it.
        compact_ = compact;
        for (IconOnlyButton *button : {prevButton_, nextButton_}) {
            button->setFixedSize(buttonSize(), buttonSize());
            IconOnlyButtonStyle style = button->buttonStyle();
            style.cornerRadius = buttonSize() / 2.0;
            button->setButtonStyle(style);
        }
    }
    resize(width(), pillHeight());
    // A resize to the same size sends no resize event, so the children are placed explicitly.
    layOut();
    update();
}

QSize MeetingNativeMemberWallPagerView::sizeHint() const
{
    // The width follows the label text, so it can grow with the number of digits. Buttons of 28, a
    // label of 30, spacing of 6 and insets of 4 give 56 + 30 + 12 + 8 = 106.
    const int inner = buttonSize() * 2 + pageLabel_->sizeHint().width() + 2 * int(st_.spacing);
    return {inner + 2 * int(st_.insetX), pillHeight()};
}

void MeetingNativeMemberWallPagerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBox(painter, rect(), {st_.fill, st_.border, st_.borderWidth, height() / 2.0});
}

void MeetingNativeMemberWallPagerView::resizeEvent(QResizeEvent *)
{
    layOut();
}

void MeetingNativeMemberWallPagerView::layOut()
{
    const int b = buttonSize();
    const int y = (height() - b) / 2;
    const int inset = int(st_.insetX);
    const int gap = int(st_.spacing);
    prevButton_->move(inset, y);
    nextButton_->move(width() - inset - b, y);
    // The same margin is kept on both sides, which centres the label between the buttons. With
    // those numbers it starts at 38 and gets 106 - 76 = 30, just the label's width; a narrower
    // pill cuts it down to zero at the least.
    const int labelLeft = inset + b + gap;
    pageLabel_->setGeometry(labelLeft, 0, std::max(width() - 2 * labelLeft, 0), height());
}
