/*
 * Builds a QLabel with its text format, mouse handling, font and colour set, so the caller just
 * has to place it.
 */
#include "app/RoomViews/MeetingNativeLabel.h"

#include <QLabel>

QLabel *meetingNativeLabel(const QString &text, int pixelSize, QFont::Weight weight, const QColor &color,
                           QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Starting from the label's own font keeps the family.
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}
