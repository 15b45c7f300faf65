/*
 * Paints the round account button and derives the initial shown on it. The three-argument update()
 * stores the sign-in state and the initial, sets the accessible name and requests a repaint.
 * paintEvent() later draws from those stored values alone, plus the hover state kept by the base
 * class.
 */
#include "app/Home/HomeAvatarButton.h"

#include "app/Shared/HomeKit/HomePainting.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "app/Shared/InClassIcon.h"
#include "app/Shared/PaintedText.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QTextBoundaryFinder>

namespace {

struct AvatarStyle {
    QColor gradientStart {0x5A, 0xC8, 0xF5};
    QColor gradientMiddle {0x00, 0x91, 0xDB};
    QColor gradientEnd {0x00, 0x4B, 0x98};
    double gradientMiddleAt = 0.46;
    double gradientAngle = -115; // from the upper right towards the lower left
    double fontSize = 17;
    double dotSize = 10;
    double dotInset = 12; // the dot's left edge from the right edge
    double dotTop = 2;    // its top edge under the top edge
    double ringWidth = 2.5;
    QColor idleFill {0xF1, 0xF4, 0xF6};
    double icon = 18;
};
const AvatarStyle avatarStyle;

} // namespace

HomeAvatarButton::HomeAvatarButton(QWidget *parent)
    : HomeHoverButton(parent)
{
    setAccessibleTitle(QStringLiteral("我的账号"));
}

QString HomeAvatarButton::firstCharacter(const QString &text)
{
    if (text.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The search starts at position 0, so the next boundary ends the first grapheme; an emoji made
    // of several UTF-16 units stays whole.
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : text;
}

void HomeAvatarButton::update(const QString &name, const QString &phone, bool loggedIn)
{
    loggedIn_ = loggedIn;
    const QString trimmedName = name.trimmed();
    // A blank name falls back to the phone: name "  " with phone "138" gives the initial "1". If
    // both are blank, the initial is empty and the disc carries no letter.
    const QString source = trimmedName.isEmpty() ? phone.trimmed() : trimmedName;
    initial_ = firstCharacter(source);
    setAccessibleName(loggedIn ? QStringLiteral("我的账号 ") + source : QStringLiteral("登录"));
    // Qt's own overload queues a paint event, so the fields above are already set when painting
    // runs.
    QWidget::update();
}

void HomeAvatarButton::paintEvent(QPaintEvent *)
{
    const double W = width();
    const double H = height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Half a unit in on each side keeps the smoothed edge inside the widget.
    const QRectF disc = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (!loggedIn_) {
        painter.setBrush(hovered() ? HomeTheme::brandTint2 : avatarStyle.idleFill);
        painter.drawEllipse(disc);
        const double icon = avatarStyle.icon;
        inClassIconImage(InClassIcon::users, icon, HomeTheme::mutedSoft)
            .paint(painter, QRectF((W - icon) / 2, (H - icon) / 2, icon, icon));
        // Signed out, neither an initial nor the presence dot is drawn.
        return;
    }
    const auto [from, to] = gradientLine(disc, avatarStyle.gradientAngle);
    QLinearGradient gradient(from, to);
    gradient.setColorAt(0, avatarStyle.gradientStart);
    gradient.setColorAt(avatarStyle.gradientMiddleAt, avatarStyle.gradientMiddle);
    gradient.setColorAt(1, avatarStyle.gradientEnd);
    painter.setBrush(gradient);
    painter.drawEllipse(disc);
    const QFont font = HomeTheme::systemFont(avatarStyle.fontSize, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const QSizeF text(metrics.horizontalAdvance(initial_), metrics.height());
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The box has the measured size of the text and is centred by hand: text 17 wide in a width of
    // 40 starts at 11.5.
    PaintedText::draw(painter, QRectF((W - text.width()) / 2, (H - text.height()) / 2, text.width(), text.height()),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, initial_);
    // At a width of 40 the dot spans 28 to 38 across and 2 to 12 down.
    const QRectF dot(W - avatarStyle.dotInset, avatarStyle.dotTop, avatarStyle.dotSize, avatarStyle.dotSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const double ring = avatarStyle.ringWidth;
    // Drawn before the dot, which then covers the middle and leaves a white rim 2.5 wide.
    painter.drawEllipse(dot.adjusted(-ring, -ring, ring, ring));
    painter.setBrush(HomeTheme::successGreen);
    painter.drawEllipse(dot);
}
