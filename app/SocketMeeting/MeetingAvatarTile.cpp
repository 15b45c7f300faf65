/*
 * Draws a participant's tile from texts and a colour worked out in advance. update() turns the
 * participant's state into the display name, initials, state line, role text, tooltip and
 * accessible name, then requests a repaint; paintEvent() reads those fields and lays them out from
 * top to bottom. The vertical positions are fixed and the horizontal ones follow the width. The
 * geometry and colour helpers hold no state of their own, so they can be called without painting.
 */
#include "app/SocketMeeting/MeetingAvatarTile.h"

#include "app/Shared/PaintedText.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdint>

MeetingAvatarTile::MeetingAvatarTile(QWidget *parent)
    : QWidget(parent)
{
    // Fills the texts, tooltip and accessible name for a nameless, muted participant, so the tile
    // can be painted before its first real update.
    update(QString(), QString(), true, false, false);
}

QColor MeetingAvatarTile::avatarColor(const QString &name)
{
    static const QColor palette[] = {QColor::fromRgbF(0.18f, 0.43f, 0.71f), QColor::fromRgbF(0.29f, 0.37f, 0.66f),
                                     QColor::fromRgbF(0.25f, 0.50f, 0.46f), QColor::fromRgbF(0.54f, 0.42f, 0.25f),
                                     QColor::fromRgbF(0.54f, 0.29f, 0.33f), QColor::fromRgbF(0.33f, 0.38f, 0.43f)};
    std::uint64_t hash = 0; // wraps; read as signed for its magnitude
    // Goes by code points, so a surrogate pair counts once. "A" gives 65, and 65 % 6 = 5 picks the
    // last colour; an empty name gives 0 and the first.
    for (const char32_t scalar : name.toUcs4())
        hash = hash * 31 + scalar;
    const auto signedHash = std::int64_t(hash);
    // Negating in unsigned arithmetic also holds for the smallest signed value, whose magnitude
    // does not fit a signed 64-bit integer.
    const std::uint64_t magnitude = signedHash < 0 ? std::uint64_t(0) - hash : hash;
    return palette[magnitude % 6];
}

void MeetingAvatarTile::update(const QString &name, const QString &role, bool muted, bool isSelf, bool cameraOn)
{
    displayName_ = (name.isEmpty() ? QStringLiteral("参会人") : name) + (isSelf ? QStringLiteral("(我)") : QString());
    const QString trimmed = displayName_.trimmed();
    // Takes the first code point rather than the first QChar, which could be half of a surrogate
    // pair.
    initials_ = trimmed.isEmpty() ? QStringLiteral("?") : QString::fromUcs4(trimmed.toUcs4().constData(), 1).toUpper();
    // Hashes the bare name, so the self suffix does not change a participant's colour.
    circleColor_ = avatarColor(name);
    stateText_ = muted ? QStringLiteral("已闭麦") : QStringLiteral("麦克风开");
    if (isSelf && cameraOn)
        stateText_ += QStringLiteral(" · 摄像头已开");
    hostRole_ = role == QStringLiteral("host");
    roleText_ = hostRole_                         ? QStringLiteral("主持人")
                : role == QStringLiteral("guest") ? QStringLiteral("访客")
                                                  : QStringLiteral("参会人");
    setToolTip(displayName_ + QStringLiteral(" · ") + stateText_ + QStringLiteral(" · ") + roleText_);
    setAccessibleName(displayName_ + u',' + stateText_ + u',' + roleText_);
    // Qualified because this class's own update() hides the QWidget one.
    QWidget::update();
}

QFont MeetingAvatarTile::initialsFont() const
{
    QFont font = this->font();
    font.setPixelSize(26);
    font.setWeight(QFont::DemiBold);
    return font;
}

QRectF MeetingAvatarTile::circleRect() const
{
    return {(width() - kCircleSide) / 2.0, double(kCircleTop), double(kCircleSide), double(kCircleSide)};
}

QPointF MeetingAvatarTile::initialsOrigin(const QFont &font, const QString &initials, const QRectF &circle)
{
    QPainterPath path;
    path.addText(QPointF(0, 0), font, initials);
    const QRectF ink = path.boundingRect(); // relative to the pen at the baseline
    // Text that leaves no ink, such as a blank glyph, has no outline to centre, so the font's
    // advance, ascent and descent stand in.
    if (initials.isEmpty() || ink.height() <= 0) {
        const QFontMetricsF metrics(font);
        return {circle.center().x() - metrics.horizontalAdvance(initials) / 2,
                circle.center().y() + (metrics.ascent() - metrics.descent()) / 2};
    }
    // With the circle's centre at (60, 60) and ink from (1, -19) to (19, 0), the ink centre is
    // (10, -9.5) and the baseline starts at (50, 69.5).
    return circle.center() - ink.center();
}

void MeetingAvatarTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    // The half-pixel inset puts the one-pixel outline on whole pixels and keeps it inside the
    // widget.
    tile.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(tile, QColor::fromRgbF(0.075f, 0.16f, 0.23f));
    painter.setPen(QPen(QColor::fromRgbF(0.12f, 0.18f, 0.27f), 1));
    painter.drawPath(tile);

    const QRectF circle = circleRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(circleColor_);
    painter.drawEllipse(circle);
    QPainterPath initials;
    initials.addText(initialsOrigin(initialsFont(), initials_, circle), initialsFont(), initials_);
    painter.fillPath(initials, Qt::white);

    QFont font = this->font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QRect nameRect(10, 98, width() - 20, 18);
    PaintedText::draw(painter, nameRect, Qt::AlignCenter,
                      painter.fontMetrics().elidedText(displayName_, Qt::ElideRight, nameRect.width()), displayName_);
    font.setPixelSize(13);
    font.setWeight(QFont::Normal);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    PaintedText::draw(painter, QRect(10, 119, width() - 20, 15), Qt::AlignCenter, stateText_);
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    // Seven pixels of padding on either side, with a floor of 38: a 20-pixel text gets 38, a
    // 36-pixel text gets 50.
    const int badgeWidth = std::max(painter.fontMetrics().horizontalAdvance(roleText_) + 14, 38);
    const QRectF badge((width() - badgeWidth) / 2.0, 140, badgeWidth, 18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 20));
    painter.drawRoundedRect(badge, 7, 7);
    painter.setPen(hostRole_ ? QColor(255, 149, 0) : palette().color(QPalette::PlaceholderText));
    PaintedText::draw(painter, badge, Qt::AlignCenter, roleText_);
}
