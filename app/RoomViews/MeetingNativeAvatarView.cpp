/*
 * Draws a person's initial over a coloured box with an optional ring. configure() sets the letter,
 * fill and ring, and setDiameter() the letter's size; both centre the label again, as does a
 * resize, since no layout does it.
 */
#include "app/RoomViews/MeetingNativeAvatarView.h"

#include "app/Shared/Style/StylePainting.h"

#include <QLabel>
#include <QPainter>
#include <QTextBoundaryFinder>

MeetingNativeAvatarView::MeetingNativeAvatarView(double size, const MeetingAvatarStyle &st, QWidget *parent)
    : QWidget(parent)
    , st_(st)
    , label_(new QLabel(this))
    , size_(size)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setAlignment(Qt::AlignCenter);
    label_->setTextFormat(Qt::PlainText);
    // This scales the letter but leaves the widget's size alone, hence the separate resize below.
    setDiameter(size);
    resize(qRound(size), qRound(size));
}

QString MeetingNativeAvatarView::letter(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("?");
    // Cutting at a grapheme boundary keeps an emoji or an accented letter whole where taking one
    // QChar could split it. Upper case may lengthen the result: "ß" gives "SS".
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = graphemes.toNextBoundary();
    return trimmed.left(end > 0 ? end : trimmed.size()).toUpper();
}

void MeetingNativeAvatarView::configure(const QString &identity, const QString &name, std::optional<QColor> ring)
{
    name_ = name;
    label_->setText(letter(name));
    // The colour follows the identity, so it stays when the name changes.
    fill_ = MeetingNativeTheme::avatarColor(identity);
    ring_ = ring;
    centreLabel();
    update();
}

void MeetingNativeAvatarView::setDiameter(double size)
{
    size_ = size;
    applyTextStyle(*label_, {st_.letterScale * size, true, st_.letter});
    centreLabel();
    update();
}

void MeetingNativeAvatarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = cornerRadius();
    paintBox(painter, rect(), {fill_, ring_.value_or(Qt::transparent), ring_ ? st_.ringWidth : 0, radius});
}

void MeetingNativeAvatarView::resizeEvent(QResizeEvent *)
{
    centreLabel();
}

void MeetingNativeAvatarView::centreLabel()
{
    // The label must take its new size first, as the position is worked out from it: 12 wide in 40
    // lands at 14.
    label_->adjustSize();
    label_->move((width() - label_->width()) / 2, (height() - label_->height()) / 2);
}
