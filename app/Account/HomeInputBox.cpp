/*
 * Draws a rounded frame and places its children by hand, without a Qt layout. layoutParts() is the
 * one place that sets their geometry, so the constructor, a resize and a change of accessory all
 * end there. The text field takes the width the other parts leave.
 */
#include "app/Account/HomeInputBox.h"

#include "app/Shared/HomeKit/HomeTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int iconSide = 17;
constexpr int iconLeading = 13;
constexpr int fieldGap = 9;
constexpr int fieldHeight = 22;
constexpr int fieldTrailing = 13;
constexpr int accessoryTrailing = 8;
constexpr int accessoryHeight = 30;
constexpr int accessoryGap = 6;
} // namespace

HomeInputBox::HomeInputBox(InClassIcon icon, const QString &placeholder, QWidget *parent)
    : QWidget(parent)
    , field_(new QLineEdit(this))
    , icon_(icon)
    , iconView_(new HomePassthroughImageView(this))
{
    iconView_->setImage(inClassIconImage(icon, iconSide, HomeTheme::faint));
    field_->setFrame(false);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setFont(HomeTheme::systemFont(15));
    field_->setPlaceholderText(placeholder);
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, HomeTheme::ink);
    palette.setColor(QPalette::PlaceholderText, HomeTheme::faint);
    field_->setPalette(palette);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    layoutParts();
}

void HomeInputBox::setAccessory(QWidget *view, double width)
{
    // deleteLater() waits for the event loop, so the old accessory is hidden and detached first;
    // otherwise it would stay visible until then.
    if (accessory_) {
        accessory_->hide();
        accessory_->setParent(nullptr);
        accessory_->deleteLater();
    }
    accessory_ = view;
    accessoryWidth_ = width;
    if (view) {
        view->setParent(this);
        view->show();
    }
    layoutParts();
}

void HomeInputBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the 1-pixel pen on the outermost pixels, so the outline is not
    // cut off at the edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(path, HomeTheme::surface2);
    painter.setPen(QPen(HomeTheme::lineStrong, 1));
    painter.drawPath(path);
}

void HomeInputBox::resizeEvent(QResizeEvent *)
{
    layoutParts();
}

void HomeInputBox::layoutParts()
{
    const int h = height();
    iconView_->setGeometry(iconLeading, (h - iconSide) / 2, iconSide, iconSide);
    const int fieldX = iconLeading + iconSide + fieldGap;
    int fieldEnd = width() - fieldTrailing;
    // In a box 300 wide the field starts at 13 + 17 + 9 = 39. Without an accessory it ends at 287;
    // one 80 wide starts at 212 and makes the field end at 206.
    if (accessory_) {
        const int w = int(accessoryWidth_);
        const int x = width() - accessoryTrailing - w;
        accessory_->setGeometry(x, (h - accessoryHeight) / 2, w, accessoryHeight);
        fieldEnd = x - accessoryGap;
    }
    // A box too narrow for its parts gives the field width 0, not a negative one.
    field_->setGeometry(fieldX, (h - fieldHeight) / 2, std::max(0, fieldEnd - fieldX), fieldHeight);
}
