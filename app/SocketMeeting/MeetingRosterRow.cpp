/*
 * Measures and places the labels of one roster row by hand, without a layout object. The size
 * hints and heightForWidth() run arrange() with placing off, and resizeEvent() runs it again with
 * placing on. The height reported to the parent layout and the geometry the labels get therefore
 * come from the same arithmetic and must stay in one routine. Label hints are read afresh on each
 * pass, so nothing here is cached.
 */
#include "app/SocketMeeting/MeetingRosterRow.h"

#include <QLabel>

#include <algorithm>

MeetingRosterRow::MeetingRosterRow(QLabel *name, QLabel *me, std::vector<QLabel *> badges, QWidget *parent)
    : QWidget(parent)
    , name_(name)
    , me_(me)
    , badges_(std::move(badges))
{
    // The name label is used without a null test throughout, so it must be given; me_ may be null.
    name_->setParent(this);
    if (me_)
        me_->setParent(this);
    for (QLabel *badge : badges_)
        badge->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize MeetingRosterRow::sizeHint() const
{
    int width = name_->sizeHint().width();
    if (me_)
        width += spacing + me_->sizeHint().width();
    for (const QLabel *badge : badges_)
        width += spacing + badge->sizeHint().width();
    return {width, heightForWidth(width)};
}

QSize MeetingRosterRow::minimumSizeHint() const
{
    return {0, heightForWidth(0)};
}

int MeetingRosterRow::heightForWidth(int width) const
{
    return arrange(width, false);
}

void MeetingRosterRow::resizeEvent(QResizeEvent *)
{
    arrange(width(), true);
}

int MeetingRosterRow::arrange(int width, bool place) const
{
    const auto hint = [](const QLabel *label) { return label->sizeHint(); };
    const int meWidth = me_ ? hint(me_).width() + spacing : 0;
    int badgesWidth = 0;
    for (const QLabel *badge : badges_)
        badgesWidth += spacing + hint(badge).width();
    // With a name of 100, a me label of 30 and one badge of 40, the sum is 100 + 36 + 46 = 182. A
    // width of 182 keeps one line, while 181 sends the badge below. sizeHint() adds up to this
    // same sum.
    const bool oneLine = hint(name_).width() + meWidth + badgesWidth <= width;

    // The name's line: the name, cut at its tail only when it alone is wider than the row.
    int lineHeight = hint(name_).height();
    if (me_)
        lineHeight = std::max(lineHeight, hint(me_).height());
    if (oneLine)
        for (const QLabel *badge : badges_)
            lineHeight = std::max(lineHeight, hint(badge).height());
    int trailing = width; // the left edge of what the line holds at its trailing end
    bool placed = false;  // whether the line holds anything there
    const auto placeAtEnd = [&](QLabel *label, int top, int height) {
        const QSize size = hint(label);
        trailing -= size.width() + (placed ? spacing : 0);
        placed = true;
        if (place)
            label->setGeometry(trailing, top + (height - size.height()) / 2, size.width(), size.height());
    };
    if (oneLine)
        for (auto it = badges_.rbegin(); it != badges_.rend(); ++it)
            placeAtEnd(*it, 0, lineHeight);
    if (me_)
        placeAtEnd(me_, 0, lineHeight);
    if (place)
        name_->setGeometry(0, (lineHeight - hint(name_).height()) / 2, std::max(placed ? trailing - spacing : width, 0),
                           hint(name_).height());
    if (oneLine || badges_.empty())
        return lineHeight;

    // The badges, in order, on as many lines as they need, each line at the trailing edge.
    int top = lineHeight + lineGap;
    std::size_t first = 0;
    while (first < badges_.size()) {
        std::size_t end = first;
        int used = 0, height = 0;
        // The end == first test takes a badge even when it is wider than the row; without it the
        // outer loop would never advance.
        while (end < badges_.size() && (end == first || used + spacing + hint(badges_[end]).width() <= width)) {
            used += (end == first ? 0 : spacing) + hint(badges_[end]).width();
            height = std::max(height, hint(badges_[end]).height());
            ++end;
        }
        trailing = width;
        placed = false;
        // Goes from last to first because placeAtEnd() fills from the right edge leftwards, which
        // leaves the badges in reading order.
        for (std::size_t i = end; i-- > first;)
            placeAtEnd(badges_[i], top, height);
        top += height + lineGap;
        first = end;
    }
    // Each badge line added a gap after itself, so the last one comes off.
    return top - lineGap;
}
