/*
 * Draws a flat tab button whose text, font and width refresh() derives from the public fields.
 * Painting reads isActive straight from its field, and a click goes to the stored callback.
 */
#include "app/RoomViews/MeetingNativeTabButton.h"

#include "app/RoomViews/MeetingNativeSidePanelStyle.h"
#include "app/Shared/PaintedText.h"
#include "app/Shared/Style/StylePainting.h"

#include <QPainter>

MeetingNativeTabButton::MeetingNativeTabButton(const QString &title, std::function<void()> onClick, QWidget *parent)
    : QAbstractButton(parent)
    , onClick(std::move(onClick))
    , titleText(title)
{
    // this->onClick names the member, not the constructor argument already moved from. It is read
    // at click time, so a callback assigned later takes effect and an empty one is skipped.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (this->onClick)
            this->onClick();
    });
    setFixedHeight(int(meetingSidePanel.tabHeight));
    refresh();
}

void MeetingNativeTabButton::refresh()
{
    ++refreshCount_;
    setText(badge >= 1 ? titleText + QLatin1Char(' ') + QString::number(badge) : titleText);
    setFont(inClassSystemFont(meetingSidePanel.tabFont, isActive));
    // Measured last, since the width depends on the text and font just set.
    setFixedWidth(fontMetrics().horizontalAdvance(text()) + int(meetingSidePanel.tabPadding));
    update();
}

QSize MeetingNativeTabButton::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text()) + int(meetingSidePanel.tabPadding),
            int(meetingSidePanel.tabHeight)};
}

void MeetingNativeTabButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isActive)
        paintBox(painter, rect(), BoxStyle {InClassTokens::tealSoft(), Qt::transparent, 0, meetingSidePanel.tabRadius});
    painter.setPen(isActive ? MeetingNativeTheme::accentDeep() : MeetingNativeTheme::muted());
    painter.setFont(font());
    PaintedText::draw(painter, rect(), Qt::AlignCenter, text());
}
