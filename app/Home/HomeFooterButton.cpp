#include "app/Home/HomeFooterButton.h"

#include "app/Home/HomeSideRow.h"
#include "app/Home/HomeTheme.h"

#include <QPainter>

HomeFooterButton::HomeFooterButton(const QString &text, QWidget *parent)
    : HomeHoverButton(parent)
    , text_(text)
{
    setAccessibleTitle(text);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTap)
            onTap();
    });
}

void HomeFooterButton::setFooterText(const QString &text)
{
    text_ = text;
    setAccessibleTitle(text);
}

void HomeFooterButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(0, 0, width(), 1), HomeTheme::hairline);
    HomeSideRow::drawText(painter, text_, HomeTheme::systemFont(12), HomeTheme::faint, QRectF(0, 4, width(), 24));
}
