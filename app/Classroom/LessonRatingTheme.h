#pragma once

#include <QColor>

// The rating window's colours, all opaque sRGB; the window is always light, whatever the desktop.
namespace LessonRatingTheme {

inline const QColor orange {0xFF, 0x7A, 0x00};     // selected card and chip, close and submit buttons
inline const QColor orangeSoft {0xFF, 0xF3, 0xE8}; // selected chip fill
inline const QColor border {0xE3, 0xE5, 0xE8};     // unselected cards and chips, comment editor
inline const QColor brandBlue {0x00, 0x91, 0xDB};  // header badge
inline const QColor ink {0x1F, 0x2A, 0x37};        // header info line, section titles
inline const QColor body {0x5B, 0x6F, 0x83};       // unselected card title and chip text
inline const QColor subText {0x8A, 0x96, 0xA3};    // end time line, host name, subtitles, hint
inline const QColor placeholder {0xA6, 0xB0, 0xBA};
inline const QColor required {0xDE, 0x5A, 0x4B}; // the "* " before the tag question
inline const QColor error {0xDE, 0x5A, 0x4B};    // footer message before submission
inline const QColor success {0x12, 0xA5, 0x94};  // footer message after submission
inline const QColor headerCard {0xF7, 0xF9, 0xFB};
inline const QColor background {Qt::white};

} // namespace LessonRatingTheme

#include <QFont>
#include <QPainterPath>
#include <QRectF>

namespace LessonRatingTheme {

// The system font at a size in points of the window (pixels at scale 1) and a weight.
QFont font(qreal size, QFont::Weight weight = QFont::Normal);
// The emoji of the score cards, in the colour font when it is installed.
QFont emojiFont(qreal size);
// A rounded rectangle whose corners ease into the straight edges instead of meeting them with a
// circular arc: each corner starts further out and bends with a flatter curve.
QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius);

} // namespace LessonRatingTheme
