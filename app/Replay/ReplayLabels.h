#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;

// A one-line label of the system font, cut at the tail when it does not fit.
QLabel *replayMakeLabel(const QString &text, double size, QFont::Weight weight, const QColor &color);
// The same label wrapping by words over as many lines as it needs.
QLabel *replayMakeWrappingLabel(const QString &text, double size, QFont::Weight weight, const QColor &color);
