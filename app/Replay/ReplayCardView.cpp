/*
 * Builds the card of one course replay, with a rating line when the item is rateable, and turns a
 * left click into onOpen. Whether the item is playable is settled once in the constructor and then
 * steers the colours, the open text, the cursor or dimming, and whether presses count. A press and
 * its release are paired through pressed_.
 */
#include "app/Replay/ReplayCardView.h"

#include "app/Replay/ReplayLabels.h"
#include "app/Replay/ReplayListStyle.h"
#include "app/Replay/ReplayRowRules.h"
#include "app/Replay/ReplayTheme.h"
#include "app/Shared/Cards/ReplayCardTexts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

ReplayCardView::ReplayCardView(ReplayItem item, const QTimeZone &timeZone, QWidget *parent)
    : QWidget(parent)
    , item_(std::move(item))
    , playable_(ReplayRowRules::playable(item_))
{
    using namespace ReplayListStyle;
    titleLabel_ =
        replayMakeLabel(item_.skuName.isEmpty() ? QStringLiteral("课程回放") : item_.skuName, 17, QFont::Medium, label);
    QLabel *meta = replayMakeLabel(replayItemMetaText(item_, timeZone), 14, QFont::Normal, secondaryLabel);
    statusLabel_ = replayMakeLabel(replayItemStatusText(item_), 14, QFont::DemiBold,
                                   playable_ ? ReplayTheme::ok() : secondaryLabel);
    openLabel_ = replayMakeLabel(playable_ ? QStringLiteral("看回放 ›") : QString(), 15, QFont::DemiBold,
                                 playable_ ? ReplayTheme::primary() : secondaryLabel);
    // Both labels keep their hinted width, so the texts column, with stretch 1, takes up all the
    // change when the card is resized.
    for (QLabel *fixed : {statusLabel_, openLabel_})
        fixed->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(titleLabel_);
    texts->addWidget(meta);
    auto *first = new QHBoxLayout;
    first->setSpacing(10);
    first->addLayout(texts, 1);
    first->addWidget(statusLabel_, 0, Qt::AlignVCenter);
    first->addWidget(openLabel_, 0, Qt::AlignVCenter);

    // The widgets so far have no parent of their own; joining the card's layout makes them its
    // children, which also settles their ownership.
    auto *lines = new QVBoxLayout(this);
    lines->setContentsMargins(12, 10, 12, 10);
    lines->setSpacing(6);
    lines->addLayout(first);

    // The rating label and button are created only in this branch, so code that uses them must
    // allow for cards without them.
    if (ReplayRowRules::rateable(item_)) {
        const bool rated = ReplayRowRules::rated(item_);
        // A rated item without a score text still reads as rated, through the fallback word.
        ratingLabel_ =
            rated ? replayMakeLabel(QStringLiteral("我的评价:") +
                                        (item_.scoreText.isEmpty() ? QStringLiteral("已评价") : item_.scoreText),
                                    14, QFont::Normal, label)
                  : replayMakeLabel(QStringLiteral("这节课还没评价"), 14, QFont::Normal, secondaryLabel);
        rateButton_ = new QPushButton(rated ? QStringLiteral("修改评价") : QStringLiteral("评价"));
        // The button handles its own clicks, so rating does not also open the replay. onRate is
        // read at click time and may be unset.
        connect(rateButton_, &QPushButton::clicked, this, [this] {
            if (onRate)
                onRate();
        });
        auto *rating = new QHBoxLayout;
        rating->setSpacing(8);
        rating->addWidget(ratingLabel_, 0, Qt::AlignVCenter);
        rating->addWidget(rateButton_, 0, Qt::AlignVCenter);
        rating->addStretch(1);
        lines->addLayout(rating);
    }
    if (playable_)
        setCursor(Qt::PointingHandCursor);
    else
        ReplayRowRules::dim(*this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ReplayCardView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ReplayListStyle::separator, 1));
    painter.setBrush(ReplayListStyle::controlBackground);
    // A 1-wide pen is centred on its path, so the half-pixel inset keeps the border inside: a 200
    // by 80 card draws a 199 by 79 path whose stroke ends exactly at the edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ReplayListStyle::cardRadius,
                            ReplayListStyle::cardRadius);
}

void ReplayCardView::mousePressEvent(QMouseEvent *event)
{
    // A press that cannot open the replay, such as a right click or one on an unplayable card, is
    // left unaccepted and goes on to the parent widget.
    pressed_ = playable_ && event->button() == Qt::LeftButton;
    event->setAccepted(pressed_);
}

void ReplayCardView::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the card cancels the tap.
    const bool tapped = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared on each release and before onOpen runs, so no press carries over into a later click.
    pressed_ = false;
    if (tapped && onOpen)
        onOpen();
}
