/*
 * Fills a scrolling stack of rows from one content record and pins a footer below it.
 * update(Content) stores the record and rebuild turns it into fresh row widgets, giving the
 * tappable ones closures that call the column's public handlers. A new date font size goes through
 * the same rebuild, while setTwoSection only repaints the border. The closures hold the column
 * through a QPointer and look the handler up at tap time, so handlers may be set or replaced after
 * the rows exist.
 */
#include "app/Home/HomeSideColumnView.h"

#include "app/Home/HomeRecentRowView.h"
#include "app/Home/HomeScheduleRowView.h"
#include "app/Home/HomeSideDayLabel.h"
#include "app/Home/HomeSideEmptyLabel.h"
#include "app/Home/HomeSideHeadRow.h"
#include "app/Home/HomeSideStatusRow.h"
#include "app/Home/HomeTodoRowView.h"
#include "app/Shared/HomeKit/HomeTheme.h"

#include <QPainter>
#include <QPointer>
#include <QScrollBar>

namespace {

struct SideColumnMetrics {
    int inset = 22;    // rows and footer from the left and right edges
    int stackTop = 18; // in the scroll view
    int stackBottom = 14;
    int footerHeight = 30;
    int footerBottom = 8;
    int footerGap = 6; // between the scroll view and the footer
    int spacerMin = 8;
    double weekdayFont = 15;
    double lineWidth = 1;
};
const SideColumnMetrics columnMetrics;

// Changes one role in a copy of the label's palette, so its other colours stay.
void setLabelLook(QLabel *label, const QFont &font, const QColor &color)
{
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

// The stack and both labels are built on document_, so it must stay declared before them in the
// class: members are initialised in declaration order.
HomeSideColumnView::HomeSideColumnView(QWidget *parent)
    : QWidget(parent)
    , scroll_(new QScrollArea(this))
    , document_(new QWidget)
    , stack_(new QVBoxLayout(document_))
    , footerButton_(new HomeFooterButton(QString(), this))
    , dateLabel_(new QLabel(document_))
    , weekdayLabel_(new QLabel(document_))
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The document follows the viewport's width and grows to at least its height, which gives the
    // spacer at the end of the stack room to stretch.
    scroll_->setWidgetResizable(true);
    // The column's white and its border line show through: the scroll view draws no background.
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    stack_->setContentsMargins(columnMetrics.inset, columnMetrics.stackTop, columnMetrics.inset,
                               columnMetrics.stackBottom);
    stack_->setSpacing(0);
    stack_->setAlignment(Qt::AlignTop);
    scroll_->setWidget(document_);
    document_->setAutoFillBackground(false); // setWidget turns it on
    for (QLabel *label : {dateLabel_, weekdayLabel_}) {
        label->setTextFormat(Qt::PlainText);
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed); // the spacer takes the rest
    }
    footerButton_->onTap = [column = QPointer<HomeSideColumnView>(this)] {
        if (column && column->onPrivacy)
            column->onPrivacy();
    };
}

void HomeSideColumnView::update(Content content)
{
    lastUpdate_ = std::move(content);
    rebuild();
}

// Before the first update only the size is stored: rebuild returns early, and the first content
// then uses it.
void HomeSideColumnView::setDateFontSize(double size)
{
    if (size == dateFontSize_)
        return;
    dateFontSize_ = size;
    rebuild();
}

void HomeSideColumnView::setTwoSection(bool twoSection)
{
    twoSection_ = twoSection;
    QWidget::update();
}

std::vector<QWidget *> HomeSideColumnView::rows() const
{
    std::vector<QWidget *> views;
    // Spacing items have no widget and are passed over, so an index into the result is not an
    // index into the stack.
    for (int i = 0; i < stack_->count(); ++i)
        if (QWidget *view = stack_->itemAt(i)->widget())
            views.push_back(view);
    return views;
}

void HomeSideColumnView::append(QWidget *view, int spacingAfter)
{
    stack_->addWidget(view);
    view->show(); // at once, not on the layout's later turn: the column is laid out immediately
    if (spacingAfter > 0)
        stack_->addSpacing(spacingAfter);
}

void HomeSideColumnView::rebuild()
{
    if (!lastUpdate_)
        return;
    const Content &c = *lastUpdate_;
    // Rows are never reused: every rebuild makes new ones (the two labels excepted).
    while (QLayoutItem *item = stack_->takeAt(0)) {
        // Deletion is deferred because a row's onTap may lead to this rebuild, and that row is
        // then still inside its own mouse handler. takeAt hands over the layout item, which does
        // not own the widget, so the two are freed separately.
        if (QWidget *view = item->widget(); view && view != dateLabel_ && view != weekdayLabel_)
            view->deleteLater();
        delete item;
    }
    const QPointer<HomeSideColumnView> self(this);
    const auto call = [self](std::function<void()> HomeSideColumnView::*callback) {
        return [self, callback] {
            if (self && self->*callback)
                (self->*callback)();
        };
    };

    dateLabel_->setText(c.date);
    setLabelLook(dateLabel_, HomeTheme::systemFont(dateFontSize_, QFont::Bold), HomeTheme::ink);
    append(dateLabel_, 3);
    weekdayLabel_->setText(c.weekday);
    setLabelLook(weekdayLabel_, HomeTheme::systemFont(columnMetrics.weekdayFont), HomeTheme::mutedSoft);
    append(weekdayLabel_, 14);

    auto *status = new HomeSideStatusRow(c.status);
    status->onTap = call(&HomeSideColumnView::onAllSchedule);
    append(status, 9);

    const auto appendSchedule = [&](const std::vector<HomeScheduleRow> &rows) {
        for (const HomeScheduleRow &row : rows) {
            auto *view = new HomeScheduleRowView(row);
            // The meeting number is copied into the closure because `row` refers into lastUpdate_,
            // which the next update replaces.
            if (!row.meetingNo.isEmpty())
                view->onTap = [self, meetingNo = row.meetingNo] {
                    if (self && self->onOpenScheduleMeeting)
                        self->onOpenScheduleMeeting(meetingNo);
                };
            append(view, 0);
        }
    };
    append(new HomeSideDayLabel(QStringLiteral("今天"), c.date), 4);
    if (c.today.empty())
        append(new HomeSideEmptyLabel(QStringLiteral("今天没有安排")), 8);
    else
        appendSchedule(c.today);
    // Tomorrow's heading appears only with entries, whereas the today, recent and to-do sections
    // keep theirs and show a quiet line when empty.
    if (!c.tomorrow.empty()) {
        append(new HomeSideDayLabel(QStringLiteral("明天"), c.tomorrowDetail), 4);
        appendSchedule(c.tomorrow);
    }

    // The index is the row's place in its own content list, counted from 0: a tap on the third
    // recent row calls onOpenRecent(2).
    const auto appendIndexed = [&](auto *view, int index, std::function<void(int)> HomeSideColumnView::*callback) {
        view->onTap = [self, callback, index] {
            if (self && self->*callback)
                (self->*callback)(index);
        };
        append(view, 0);
    };
    auto *recentHead = new HomeSideHeadRow(QStringLiteral("最近"), QStringLiteral("全部回放"));
    recentHead->onTap = call(&HomeSideColumnView::onAllReplay);
    append(recentHead, 2);
    if (c.recent.empty())
        append(new HomeSideEmptyLabel(QStringLiteral("还没有回放")), 6);
    for (std::size_t i = 0; i < c.recent.size(); ++i)
        appendIndexed(new HomeRecentRowView(c.recent[i]), int(i), &HomeSideColumnView::onOpenRecent);

    auto *todoHead = new HomeSideHeadRow(QStringLiteral("待办课程"), QStringLiteral("全部待办"));
    todoHead->onTap = call(&HomeSideColumnView::onAllTodo);
    append(todoHead, 2);
    if (c.todo.empty())
        append(new HomeSideEmptyLabel(QStringLiteral("暂无待办课程")), 6);
    for (std::size_t i = 0; i < c.todo.size(); ++i)
        appendIndexed(new HomeTodoRowView(c.todo[i]), int(i), &HomeSideColumnView::onOpenTodo);

    auto *spacer = new QWidget;
    spacer->setMinimumHeight(columnMetrics.spacerMin);
    spacer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // Takes the height left over when the rows are shorter than the viewport, and shrinks to its
    // minimum when they are not.
    stack_->addWidget(spacer, 1);

    footerButton_->setFooterText(c.footer);
    // Lays the stack out now instead of on a later event. Layouts leave hidden widgets out, which
    // is why append shows each view first.
    stack_->activate();
}

// Works up from the bottom edge: at 300 by 600 the footer starts at y 562 and is 256 wide, and the
// scroll view gets a height of 556. The clamps keep the footer's width and the scroll view's
// height from going negative in a tiny column.
void HomeSideColumnView::placeFooter()
{
    const SideColumnMetrics &m = columnMetrics;
    const int footerTop = height() - m.footerBottom - m.footerHeight;
    footerButton_->setGeometry(m.inset, footerTop, std::max(width() - 2 * m.inset, 0), m.footerHeight);
    scroll_->setGeometry(0, 0, width(), std::max(footerTop - m.footerGap, 0));
}

void HomeSideColumnView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFooter();
}

void HomeSideColumnView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const double line = columnMetrics.lineWidth;
    painter.fillRect(twoSection_ ? QRectF(0, 0, width(), line) : QRectF(0, 0, line, height()), HomeTheme::lineStrong);
}
