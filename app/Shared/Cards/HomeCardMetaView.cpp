/*
 * Paints a card's meta line from the items last passed to setItems. Every paint runs the shared
 * flow rule again at the current width, so a resize leaves no stored placements to refresh; the
 * result is drawn piece by piece as chips or as elided text.
 */
#include "app/Shared/Cards/HomeCardMetaView.h"

#include "app/Shared/Cards/HomeCardMetaLayout.h"
#include "app/Shared/Cards/HomeCardTokens.h"
#include "app/Shared/PaintedText.h"

#include <QFontMetricsF>
#include <QPainter>

HomeCardMetaView::HomeCardMetaView(QWidget *parent)
    : HomeFlippedView(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HomeCardMetaView::setItems(std::vector<HomeCardMetaItem> items)
{
    items_ = std::move(items);
    update();
}

void HomeCardMetaView::paintEvent(QPaintEvent *)
{
    if (items_.empty() || width() <= 1)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(HomeCardTokens::metaFont());
    const QFontMetricsF metrics(HomeCardTokens::metaFont());
    for (const auto &placement : HomeCardMetaLayout::layout(items_, width()).placements) {
        if (placement.item.kind == HomeCardMetaItem::Kind::chip) {
            HomeCardMetaLayout::drawChip(painter, placement.item.chip, placement.rect);
            continue;
        }
        const bool muted = placement.item.kind == HomeCardMetaItem::Kind::muted;
        painter.setPen(muted ? HomeCardTokens::metaMutedColor : HomeCardTokens::metaTextColor);
        // The separator is part of the text it precedes and shares its rect, so the cut has to
        // measure both together. The metrics use the painter's font, or the elision would not
        // match what is drawn.
        const QString text =
            metrics.elidedText(placement.prefix + placement.item.string, Qt::ElideRight, placement.rect.width());
        PaintedText::draw(painter, placement.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text,
                          placement.prefix + placement.item.string);
    }
}
