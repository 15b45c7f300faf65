/*
 * Paints one line of text under a full-width hairline and runs onTap when clicked.
 */
#include "app/Home/HomeFooterButton.h"

#include "app/Home/HomeSideRow.h"
#include "app/Home/HomeSideRowStyles.h"

#include <QPainter>

HomeFooterButton::HomeFooterButton(const QString &text, QWidget *parent)
    : HomeHoverButton(parent)
    , text_(text)
{
    setAccessibleTitle(text);
    // Tab can reach the button, but a click does not take the focus away from where it was.
    setFocusPolicy(Qt::TabFocus);
    // onTap is looked up at click time, so it may be set after construction.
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
    const HomeFooterStyle &st = homeFooterStyle;
    painter.fillRect(QRectF(0, 0, width(), st.line), HomeTheme::hairline);
    QRectF text = st.text;
    text.setWidth(width());
    HomeSideRow::drawText(painter, text_, st.font.font(), HomeTheme::faint, text);
}
