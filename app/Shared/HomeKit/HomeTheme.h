#pragma once

#include <QColor>
#include <QFont>

// The palette and page-title font of the home window and of the windows that share its look (login,
// booking, settings, account cancellation, replays, update progress, privacy consent). Every colour
// is one opaque sRGB object for the whole run; tokens with equal values (teal and brand) stay
// separate objects.
namespace HomeTheme {
inline const QColor ink {0x0F, 0x26, 0x38};              // body text
inline const QColor navy {0x16, 0x32, 0x4A};             // titles
inline const QColor body {0x5B, 0x6F, 0x83};             // secondary text, ghost buttons
inline const QColor muted {0x66, 0x78, 0x8A};            // secondary text and quiet buttons
inline const QColor iconWeak {0x7C, 0x8E, 0xA0};         // quiet icons
inline const QColor teal {0x00, 0x91, 0xDB};             // accent, primary buttons, item icons
inline const QColor tealDeep {0x00, 0x4B, 0x98};         // link text, the selected segment
inline const QColor soft {0xF4, 0xF7, 0xF8};             // hot ghost buttons
inline const QColor segTrack {0xF2, 0xF5, 0xF6};         // segmented control track
inline const QColor segIdle {0x5E, 0x71, 0x83};          // unselected segment labels
inline const QColor errorRed {0xC0, 0x39, 0x2B};         // warnings
inline const QColor brand {0x00, 0x91, 0xDB};            // tiles, primary gradient start
inline const QColor brandPress {0x00, 0x68, 0xAC};       // primary gradient end
inline const QColor brandDeep {0x00, 0x4B, 0x98};        // accent text on light fills
inline const QColor brandSoft2 {0xEA, 0xF5, 0xFD};       // soft accent fills, selections
inline const QColor brandTint2 {0xF3, 0xF9, 0xFE};       // hover fills
inline const QColor brandLine {0xBF, 0xE1, 0xF6};        // hot primary card buttons
inline const QColor successGreen {0x12, 0xA5, 0x94};     // presence dot, live dot
inline const QColor successDeepGreen {0x0A, 0x7B, 0x70}; // live texts
inline const QColor successSoftGreen {0xEF, 0xF9, 0xF6}; // live chips
inline const QColor dangerRed {0xDE, 0x5A, 0x4B};        // error texts and borders
inline const QColor dangerSoftRed {0xFD, 0xEC, 0xE9};    // danger buttons
inline const QColor warningOrange {0xF2, 0x99, 0x4A};    // warnings
inline const QColor mutedSoft {0x84, 0x94, 0xA3};        // quiet status texts, idle rail items
inline const QColor faint {0xA7, 0xB4, 0xBE};            // placeholders, footers, chevrons
inline const QColor lineStrong {0xE7, 0xEE, 0xF1};       // borders and separators
inline const QColor hairline {0xF0, 0xF4, 0xF6};         // row separators
inline const QColor shell {0xF4, 0xF9, 0xFD};            // window background
inline const QColor surface2 {0xFB, 0xFD, 0xFF};         // quiet surfaces, placeholders

// The system font at a size in device-independent pixels (the unit of every home length).
QFont systemFont(double pixels, QFont::Weight weight = QFont::Normal);

const QFont &pageTitleFont(); // 28, semibold
} // namespace HomeTheme
