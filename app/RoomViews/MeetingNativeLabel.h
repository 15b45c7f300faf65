#pragma once

#include <QFont>

class QColor;
class QLabel;
class QString;
class QWidget;

// A plain-text label of the meeting room's overlays: the system font at `pixelSize` and `weight`
// in `color`, letting the mouse through to what lies under it.
QLabel *meetingNativeLabel(const QString &text, int pixelSize, QFont::Weight weight, const QColor &color,
                           QWidget *parent = nullptr);
