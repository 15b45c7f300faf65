#include "sdk/ScreenShare/H265ScreenShareService.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The largest even side that survives the conversion to int.
constexpr double kMaxSide = double(std::numeric_limits<int>::max() - 1);

int evenSide(double side)
{
    // NaN and negative products become 0, and so the smallest side.
    const double clamped = side >= 0 ? std::min(side, kMaxSide) : 0.0;
    int value = int(clamped);
    if (value < 3)
        value = 2;
    return value & ~1;
}

} // namespace

QRectF H265ScreenShareService::appKitFrame(const QRectF &frame)
{
    const QScreen *primary =
        qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
    return appKitFrame(frame, primary ? std::optional(primary->devicePixelRatio()) : std::nullopt);
}

QRectF H265ScreenShareService::appKitFrame(const QRectF &frame, std::optional<double> primaryScreenScale)
{
    if (!primaryScreenScale || !(*primaryScreenScale > 0) || !std::isfinite(*primaryScreenScale))
        return frame;
    const double scale = *primaryScreenScale;
    return QRectF(frame.x() / scale, frame.y() / scale, frame.width() / scale, frame.height() / scale);
}

QSizeF H265ScreenShareService::fitSize(QSizeF size, QSizeF maxSize)
{
    if (!(size.width() > 0) || !(size.height() > 0))
        return maxSize;
    const double scale = std::min(maxSize.width() / size.width(), maxSize.height() / size.height());
    return QSizeF(evenSide(size.width() * scale), evenSide(size.height() * scale));
}

std::optional<qv::capture::CaptureDisplay>
H265ScreenShareService::primaryDisplay(const qv::capture::ShareableContent &content)
{
    if (!content.mainDisplayId)
        return std::nullopt;
    const auto it = std::ranges::find(content.displays, *content.mainDisplayId, &qv::capture::CaptureDisplay::id);
    return it == content.displays.end() ? std::nullopt : std::optional(*it);
}
