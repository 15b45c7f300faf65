#pragma once

#include <QColor>

// The desktop's own colours the replay list draws with beside HomeTheme and ReplayTheme (the light
// appearance's label, secondary label, control background and separator).
namespace ReplayListStyle {
inline const QColor label {0, 0, 0, 217};                 // rating texts of a rated card
inline const QColor secondaryLabel {0, 0, 0, 128};        // identity, status and meta lines
inline const QColor controlBackground {0xFF, 0xFF, 0xFF}; // card fill
inline const QColor separator {0, 0, 0, 26};              // card border
inline constexpr double cardRadius = 12;
} // namespace ReplayListStyle
