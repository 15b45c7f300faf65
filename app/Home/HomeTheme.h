#pragma once

#include <QColor>

// The home look's shared colours (opaque sRGB).
namespace HomeTheme {
inline const QColor ink {15, 38, 56};       // body text
inline const QColor navy {22, 50, 74};      // titles
inline const QColor muted {102, 120, 138};  // secondary text and quiet buttons
inline const QColor teal {0, 145, 219};     // accent, primary buttons, item icons
inline const QColor tealDeep {0, 75, 152};  // link text
inline const QColor errorRed {192, 57, 43}; // warnings
} // namespace HomeTheme
