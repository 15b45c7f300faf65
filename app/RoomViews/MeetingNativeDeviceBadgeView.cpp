/*
 * Shows a glyph and a short text on a rounded background, or nothing at all. The constructor sets
 * the fixed looks and leaves the badge hidden; configure then fills it, with icon deciding by the
 * device kind whether there is anything to show.
 */
#include "app/RoomViews/MeetingNativeDeviceBadgeView.h"

#include "app/RoomViews/MeetingNativeSidePanelStyle.h"
#include "app/Shared/InClassIconView.h"
#include "app/Shared/Style/StylePainting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

MeetingNativeDeviceBadgeView::MeetingNativeDeviceBadgeView(QWidget *parent)
    : QWidget(parent)
    , iconView_(new InClassIconView(this))
    , label_(new QLabel(this))
{
    const auto &st = meetingSidePanel;
    iconView_->setTint(MeetingNativeTheme::deviceBadgeInk());
    iconView_->setIconSize(st.badgeIcon);
    iconView_->setFixedSize(int(st.badgeIcon), int(st.badgeIcon));
    // The label comes from outside, so markup characters in it are shown as they are.
    label_->setTextFormat(Qt::PlainText);
    applyTextStyle(*label_, {st.badgeFont, true, MeetingNativeTheme::deviceBadgeInk()});
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(int(st.badgeInset), 0, int(st.badgeInset), 0);
    row->setSpacing(int(st.badgeGap));
    row->addWidget(iconView_, 0, Qt::AlignVCenter);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    setFixedHeight(int(st.badgeHeight));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hide();
}

// The match is exact and case-sensitive: "Phone" or an empty kind gives no glyph, and configure
// then hides the badge.
std::optional<InClassIcon> MeetingNativeDeviceBadgeView::icon(const QString &kind)
{
    if (kind == QLatin1String("phone"))
        return InClassIcon::phone;
    if (kind == QLatin1String("tablet"))
        return InClassIcon::tablet;
    if (kind == QLatin1String("desktop"))
        return InClassIcon::desktop;
    if (kind == QLatin1String("web"))
        return InClassIcon::globe;
    return std::nullopt;
}

void MeetingNativeDeviceBadgeView::configure(const std::optional<MeetingNativeLogic::DeviceBadge> &badge)
{
    // A missing badge and a kind without a glyph end in the same empty value, so one test covers
    // both.
    const std::optional<InClassIcon> glyph = badge ? icon(badge->kind) : std::nullopt;
    if (!glyph) {
        hide();
        return;
    }
    iconView_->setIcon(*glyph);
    iconView_->update();
    label_->setText(badge->label);
    // The tooltip falls back to the visible label when there is no longer detail.
    setToolTip(badge->detail.isEmpty() ? badge->label : badge->detail);
    show();
}

void MeetingNativeDeviceBadgeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBox(painter, rect(),
             BoxStyle {MeetingNativeTheme::deviceBadgeBg(), Qt::transparent, 0, meetingSidePanel.badgeRadius});
}
