#pragma once

#include "app/Shared/Snapshot/SelfCheckTally.h"

#include <QRectF>
#include <QString>

#include <chrono>
#include <functional>

class QScreen;
class QWidget;

// Proves unattended that the home window comes up on the desktop screen, centred on its usable
// area (±1 point), fully inside it when it fits, and pulled back to the centre when its size
// changes shortly after it was shown. Every line goes to standard error, "Quorvane: center-check …".
namespace HomeWindowCenterSelfCheck {

using Outcome = SelfCheckTally;

// Runs the event loop for that long, so the window's own delayed work proceeds.
using Wait = std::function<void(std::chrono::milliseconds)>;
using Log = std::function<void(const QString &)>;

// Measures a window just presented on `desktop`: visible, on that screen, centred, inside the
// usable area when it fits; then gives it a 1024x720 content and expects it centred again.
Outcome check(QWidget &window, QScreen &desktop, const Wait &wait, const Log &log);

// The whole check with the real home window: exit code 0 when every expectation held, 1 when one
// failed or there is no screen. Marks the clean exit once measured.
int run();

// Numbers in their shortest form with a fractional part (1120.0, -0.5); rectangles as
// (x, y, width, height).
QString numberText(double value);
QString rectText(const QRectF &rect);

} // namespace HomeWindowCenterSelfCheck
