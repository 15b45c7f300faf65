#pragma once

#include "platform/capture/CaptureExclusion.h"
#include "platform/capture/ScreenCapturer.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <cstdlib>

namespace qv::test {

// The screen as it shows, read back like any X client would: this process's own windows' capture
// marks are lifted first, since with them the grab is composed from window pixmaps.
inline QImage rootShot(qv::capture::ScreenCapturer &capturer, QSize screen)
{
    for (const std::uint32_t id : qv::capture::windowsLeftOutOfCapture())
        qv::capture::setLeftOutOfCapture(id, false);
    qv::capture::ContentFilter filter;
    filter.area = QRect(QPoint(0, 0), screen);
    const auto shot = capturer.grab(filter, filter.area.size(), false);
    return shot ? shot->toImage() : QImage();
}

// Two colours a grab tells apart only by its rounding.
inline bool nearColour(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
}

} // namespace qv::test
