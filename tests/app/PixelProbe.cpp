/*
 * Draws widgets into images and measures the pixels, so that tests can check painting by colour,
 * area and count.
 */
#include "tests/app/PixelProbe.h"

#include <QWidget>

#include <cstdlib>

namespace qv::test {

QRect paintedBounds(const QImage &image, const std::function<bool(QColor)> &painted)
{
    // Starts null, and uniting with a null rectangle yields the other one, so an image without a
    // match returns a null rectangle.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (painted ? painted(pixel) : pixel.alpha() > 0)
                bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

bool closeTo(const QColor &actual, const QColor &expected, int tolerance)
{
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance &&
           std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

QColor over(const QColor &top, const QColor &bottom)
{
    // Half-transparent white over black gives about 0.5 in each channel; the result itself is
    // opaque.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

QImage renderWidget(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it has to be cleared before drawing.
    image.fill(Qt::transparent);
    // Without its own fill, the widget's background is left out, so unpainted pixels stay
    // transparent for paintedBounds.
    const QWidget::RenderFlags flags = widget.autoFillBackground()
                                           ? QWidget::DrawWindowBackground | QWidget::DrawChildren
                                           : QWidget::RenderFlags(QWidget::DrawChildren);
    widget.render(&image, QPoint(), QRegion(), flags);
    return image;
}

int countPixels(const QImage &image, const QColor &color, int tolerance, const QRect &within)
{
    // A null `within` means the whole image; any other is clipped to it, so pixelColor is never
    // asked for a point outside.
    const QRect area = within.isNull() ? image.rect() : within & image.rect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += closeTo(image.pixelColor(x, y), color, tolerance) ? 1 : 0;
    return count;
}

} // namespace qv::test
