/*
 * Builds a list widget in one of two styles and fills it from a merged vector of replays. The
 * constructor makes the header parts and the scroll area once, then leaves their arrangement to
 * buildCards or buildCompact. After that, each renderMerged call rewrites the header texts, drops
 * the old rows and makes new ones, so no row state carries over from one render to the next.
 * Gestures leave through the owner's callbacks: rows hold closures made by forward, and both
 * reload buttons share onRefresh.
 */
#include "app/Replay/ReplayListView.h"

#include "app/Replay/FlippedDocumentView.h"
#include "app/Replay/MeetingReplayRowView.h"
#include "app/Replay/ReplayCardView.h"
#include "app/Replay/ReplayCompactRowView.h"
#include "app/Replay/ReplayHintRowView.h"
#include "app/Replay/ReplayLabels.h"
#include "app/Replay/ReplayListStyle.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "app/Shared/InClassIcon.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

namespace {

// Changes one role in a copy of the label's palette and sets the copy back, so the label's other
// colours stay as they are.
void setTextColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// The fixed size policy keeps a layout from stretching the button beyond its size hint.
QPushButton *smallButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFont(HomeTheme::systemFont(12));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

} // namespace

// The labels come from helpers that take no parent, so the body adopts them. document_ starts
// without one because scroll_->setWidget takes ownership of it. stackView_ and stack_ are built on
// the member before them, so the three must stay declared in this order.
ReplayListView::ReplayListView(Style style, QWidget *parent)
    : QWidget(parent)
    , style_(style)
    , titleLabel_(replayMakeLabel(QStringLiteral("回放"), 22, QFont::DemiBold, HomeTheme::navy))
    , identityLabel_(replayMakeLabel(QString(), style == Style::compact ? 12.5 : 14, QFont::Normal,
                                     style == Style::compact ? HomeTheme::muted : ReplayListStyle::secondaryLabel))
    , refreshButton_(smallButton(QStringLiteral("刷新"), this))
    , statusLabel_(replayMakeWrappingLabel(QString(), style == Style::compact ? 13 : 14, QFont::Normal,
                                           ReplayListStyle::secondaryLabel))
    , retryButton_(smallButton(QStringLiteral("重试"), this))
    , scroll_(new QScrollArea(this))
    , document_(new FlippedDocumentView)
    , stackView_(new QWidget(document_))
    , stack_(new QVBoxLayout(stackView_))
{
    titleLabel_->setParent(this);
    identityLabel_->setParent(this);
    statusLabel_->setParent(this);
    refreshButton_->setToolTip(QStringLiteral("刷新回放列表"));
    // Retry stays hidden until renderMerged is told of an error.
    retryButton_->hide();
    for (QPushButton *reload : {refreshButton_, retryButton_})
        connect(reload, &QPushButton::clicked, this, [this] {
            // onRefresh is looked up at the click, so the owner may set it after construction;
            // while it is empty the click does nothing.
            if (onRefresh)
                onRefresh();
        });

    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(10);
    auto *documentLayout = new QVBoxLayout(document_);
    documentLayout->setContentsMargins(0, 2, 0, 0);
    documentLayout->setSpacing(0);
    documentLayout->addWidget(stackView_);
    // The stretch takes up spare height, so a few rows sit at the top instead of spreading over
    // the viewport.
    documentLayout->addStretch(1);
    document_->setAutoFillBackground(false);
    scroll_->setWidget(document_);
    // The document follows the viewport's width, so rows are laid out to fit it and only the
    // height scrolls.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);

    statusLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    if (style == Style::cards)
        buildCards();
    else
        buildCompact();
}

// Column spacing is zero and each gap is added by hand: 2 below the title and 8 on either side of
// the status row. Only scroll_ has a stretch factor, so it takes the height that is left.
void ReplayListView::buildCards()
{
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(titleLabel_, 0, Qt::AlignBaseline);
    titleRow->addStretch(1);
    titleRow->addWidget(refreshButton_, 0, Qt::AlignBaseline);
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    statusRow->addWidget(statusLabel_, 1, Qt::AlignVCenter);
    statusRow->addWidget(retryButton_, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(titleRow);
    column->addSpacing(2);
    column->addWidget(identityLabel_);
    column->addSpacing(8);
    column->addLayout(statusRow);
    column->addSpacing(8);
    column->addWidget(scroll_, 1);
}

// Status, retry and refresh share one row above the identity; the title is hidden and stays out of
// the layout.
void ReplayListView::buildCompact()
{
    titleLabel_->hide();
    // At most three lines of at most 250 points.
    statusLabel_->setMaximumWidth(250);
    // With a line spacing of 17, for example, the limit is 51.
    statusLabel_->setMaximumHeight(3 * statusLabel_->fontMetrics().lineSpacing());
    refreshButton_->setFlat(true);
    refreshButton_->setText(QString());
    // Rendered at the widget's pixel ratio so that the 12-point icon stays sharp on dense screens.
    refreshButton_->setIcon(QIcon(QPixmap::fromImage(
        inClassIconImage(InClassIcon::refresh, 12, HomeTheme::iconWeak).toImage(devicePixelRatioF()))));
    refreshButton_->setIconSize(QSize(12, 12));
    retryButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    // The status takes its width first, up to its maximum.
    header->addWidget(statusLabel_, 1, Qt::AlignVCenter);
    header->addWidget(retryButton_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(refreshButton_, 0, Qt::AlignVCenter);
    auto *headerBox = new QWidget(this);
    headerBox->setMinimumHeight(16);
    headerBox->setLayout(header);
    header->setContentsMargins(0, 0, 0, 0);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(headerBox);
    column->addSpacing(6);
    column->addWidget(identityLabel_);
    column->addSpacing(8);
    column->addWidget(scroll_, 1);
}

// Reads the layout itself instead of a second list, so it follows whatever renderMerged put there,
// the compact hint row included. Old rows awaiting deletion have already left the layout and are
// not returned.
QWidgetList ReplayListView::rows() const
{
    QWidgetList result;
    for (int i = 0; i < stack_->count(); ++i)
        if (QWidget *row = stack_->itemAt(i)->widget())
            result.append(row);
    return result;
}

// Makes the closure a row calls on a gesture. It holds its own copy of the value, since the
// entries given to renderMerged need not outlive that call, and a pointer to the callback member,
// so a callback assigned after the render is still found. If the list is gone or the callback is
// empty, the gesture does nothing.
template <class Value>
std::function<void()> ReplayListView::forward(std::function<void(const Value &)> ReplayListView::*callback, Value value)
{
    return [list = QPointer<ReplayListView>(this), callback, value = std::move(value)] {
        if (list && (list.data()->*callback))
            (list.data()->*callback)(value);
    };
}

void ReplayListView::renderMerged(const std::vector<ReplayListEntry> &entries, const QString &meetingHint,
                                  const QString &status, bool isError, const QString &identity,
                                  const std::optional<QString> &identityTooltip)
{
    identityLabel_->setText(identity);
    identityLabel_->setToolTip(identityTooltip.value_or(identity));
    statusLabel_->setText(status);
    setTextColor(statusLabel_, isError ? HomeTheme::errorRed : HomeTheme::muted);
    retryButton_->setVisible(isError);

    // Rows leave at once but are deleted later: the owner may render from inside a row's own click.
    while (QLayoutItem *item = stack_->takeAt(0)) {
        if (QWidget *row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        // Deleting the layout item does not delete its widget; deleteLater above takes care of
        // that.
        delete item;
    }
    stack_->setSpacing(10);
    // Rows follow the order of the entries; nothing is sorted or filtered by date here.
    for (const ReplayListEntry &entry : entries) {
        if (const ReplayItem *item = entry.classroom()) {
            if (style_ == Style::cards) {
                auto *card = new ReplayCardView(*item);
                card->onOpen = forward(&ReplayListView::onOpen, *item);
                card->onRate = forward(&ReplayListView::onRate, *item);
                stack_->addWidget(card);
            } else {
                auto *row = new ReplayCompactRowView(*item);
                row->onOpen = forward(&ReplayListView::onOpen, *item);
                row->onRate = forward(&ReplayListView::onRate, *item);
                row->onCopyLink = forward(&ReplayListView::onCopyLink, *item);
                row->onDelete = forward(&ReplayListView::onDeleteReplay, *item);
                stack_->addWidget(row);
            }
        } else if (const MeetingNative::PortalReplay *replay = entry.meeting(); replay && style_ == Style::compact) {
            // Meeting replays get a row in the compact style only; in the cards style the entry is
            // passed over.
            auto *row = new MeetingReplayRowView(*replay);
            row->onOpen = forward(&ReplayListView::onOpenMeeting, *replay);
            row->onCopyLink = forward(&ReplayListView::onCopyMeetingLink, *replay);
            row->onDelete = forward(&ReplayListView::onDeleteMeetingReplay, *replay);
            stack_->addWidget(row);
        }
    }
    if (style_ == Style::compact && !meetingHint.isEmpty())
        stack_->addWidget(new ReplayHintRowView(meetingHint));
}
