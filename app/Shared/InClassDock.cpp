/*
 * Paints the dock bar and builds the drop shadow that a separate layer shows beneath it. A new
 * style or a changed path leads to rebuildShadow, which drops the old layer and makes one large
 * enough for blur and offset. The shadow is rendered once into an image at that point, so
 * repainting only copies it. With showsShadowPath on, a resize recomputes the path and so starts
 * the same chain.
 */
#include "app/Shared/InClassDock.h"

#include "app/Shared/DecorationLayer.h"
#include "app/Shared/Style/StylePainting.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

// Three box blurs in each direction come close to a Gaussian of sigma = radius / 2: three boxes
// of width 2b + 1 add up to a variance of ((2b + 1)^2 - 1) / 4.
void blurAlpha(QImage &alpha, double radius)
{
    // Solves the variance above for b, with (2b + 1)^2 = radius^2 + 1. Radius 12 gives 5.52,
    // rounded to 6, so each box is 13 wide. At least 1, so even a tiny radius blurs a little.
    const int box = std::max(1, int(std::lround((std::sqrt(radius * radius + 1) - 1) / 2)));
    const int w = alpha.width(), h = alpha.height();
    std::vector<int> line(std::size_t(std::max(w, h)));
    const auto pass = [&](bool horizontal) {
        const int length = horizontal ? w : h, lines = horizontal ? h : w;
        for (int l = 0; l < lines; ++l) {
            const auto at = [&](int i) -> uchar & { return horizontal ? alpha.scanLine(l)[i] : alpha.scanLine(i)[l]; };
            // The line is copied first because results are written in place, while the window
            // still needs the original values behind it.
            for (int i = 0; i < length; ++i)
                line[std::size_t(i)] = at(i);
            int sum = 0;
            // The sum covers i - box to i + box, starting at i = 0. Pixels outside the image count
            // as 0, so the image needs empty room around the shape for the blur to fade out in.
            for (int i = -box; i <= box; ++i)
                sum += (i >= 0 && i < length) ? line[std::size_t(i)] : 0;
            for (int i = 0; i < length; ++i) {
                at(i) = uchar(sum / (2 * box + 1));
                const int out = i - box, in = i + box + 1;
                // Slides the window one pixel by adding the entering value and dropping the
                // leaving one, so the cost per pixel does not grow with the radius.
                sum += (in < length ? line[std::size_t(in)] : 0) - (out >= 0 ? line[std::size_t(out)] : 0);
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(true);
        pass(false);
    }
}

// How far a shadow reaches past the shape that casts it.
int shadowReach(const DockShadowStyle &shadow)
{
    // Three standard deviations, as sigma is half the radius: radius 12 reaches 18, which is also
    // what three passes with a box of 6 spread.
    return int(std::ceil(shadow.blurRadius * 1.5));
}

// The shadow itself: the blurred shadow path, offset, drawn beneath the dock. A dock that is a
// window of its own has nothing beneath it to draw on, so it casts none.
class DockShadowView final : public QWidget {
public:
    // The layer must have its final geometry before this runs, since size and image are taken from
    // it once. The path is in layer coordinates, without the shadow offset.
    DockShadowView(DecorationLayer &layer, const DockShadowStyle &shadow, const QPainterPath &pathInLayer)
        : QWidget(&layer)
        , layer_(layer)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(layer.rect());
        QImage alpha(size(), QImage::Format_Alpha8);
        alpha.fill(0);
        {
            // The inner scope ends the painter before the blur rewrites the pixels.
            QPainter painter(&alpha);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(pathInLayer.translated(shadow.offset), QColor(0, 0, 0, shadow.color.alpha()));
        }
        blurAlpha(alpha, shadow.blurRadius);
        image_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        image_.fill(Qt::transparent);
        QPainter painter(&image_);
        // The fill is opaque because the shadow's own alpha is already in the mask; DestinationIn
        // then scales the colour by the mask, so that alpha counts once.
        painter.fillRect(image_.rect(), QColor(shadow.color.red(), shadow.color.green(), shadow.color.blue()));
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, alpha);
        show();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (layer_.insideHost())
            return;
        QPainter painter(this);
        painter.drawImage(0, 0, image_);
    }

private:
    DecorationLayer &layer_;
    QImage image_;
};

} // namespace

InClassDockBackgroundView::InClassDockBackgroundView(QWidget *parent)
    : QWidget(parent)
{}

InClassDockBackgroundView::~InClassDockBackgroundView() = default;

void InClassDockBackgroundView::setDockStyle(const InClassDockStyle &st)
{
    st_ = st;
    // Needed even when the path is unchanged, since colour, blur and offset come from the style.
    rebuildShadow();
    update();
}

void InClassDockBackgroundView::setShadowPath(const QPainterPath &path)
{
    // Blurring is the costly part; a layout pass that keeps the size keeps the shadow.
    if (path == shadowPath_)
        return;
    shadowPath_ = path;
    rebuildShadow();
}

void InClassDockBackgroundView::rebuildShadow()
{
    const QPainterPath &path = shadowPath_;
    // Deleting through the QPointer also clears it, so the early return below leaves no shadow
    // behind. The layer takes its child view with it.
    delete shadowLayer_;
    if (!st_.shadow || path.isEmpty())
        return;
    const int reach = shadowReach(*st_.shadow);
    const QPointF offset = st_.shadow->offset;
    // Each side gets the blur's reach, plus the offset on the side it points to. Reach 18 with
    // offset (0, 8) gives 18 left, top and right, and 26 at the bottom.
    const QMargins outset(
        reach + int(std::ceil(std::max(0.0, -offset.x()))), reach + int(std::ceil(std::max(0.0, -offset.y()))),
        reach + int(std::ceil(std::max(0.0, offset.x()))), reach + int(std::ceil(std::max(0.0, offset.y()))));
    shadowLayer_ = new DecorationLayer(*this, DecorationLayer::Stacking::below, outset);
    // Moves the path from bar coordinates to layer coordinates, where the bar starts at the left
    // and top outsets. The layer owns the new view as its parent.
    new DockShadowView(*shadowLayer_, *st_.shadow, path.translated(outset.left(), outset.top()));
}

void InClassDockBackgroundView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter, rect(), st_.box);
}

void InClassDockBackgroundView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Turning the flag on does not build a path by itself; that waits for the next resize or a
    // direct updateShadowPath call.
    if (showsShadowPath_)
        InClassDock::updateShadowPath(*this);
}

namespace InClassDock {

InClassDockBackgroundView &style(InClassDockBackgroundView &view, const InClassTokens::ControlSize &size,
                                 Variant variant)
{
    InClassDockStyle st = variant == Variant::glass ? glassDock : solidDock;
    // Only the radius of the copied preset changes: a bar of 56 gives corners of 28.
    st.box.radius = size.bar / 2;
    view.setDockStyle(st);
    return view;
}

void updateShadowPath(InClassDockBackgroundView &view)
{
    const QRectF bounds = view.rect();
    if (bounds.width() <= 1 || bounds.height() <= 1)
        return;
    // Taken from the actual size, not from the style's radius, so the shadow matches the painted
    // corners only while the view is as high as the size set's bar.
    const double radius = std::min(bounds.height(), bounds.width()) / 2;
    QPainterPath path;
    path.addRoundedRect(bounds, radius, radius);
    view.setShadowPath(path);
}

} // namespace InClassDock
