/*
 * Turns mouse and tablet input into annotation edits and paints the canvas together with its live
 * previews. Both input channels meet in onPenDown, onPenDrag and onPenUp, which keep the draft of
 * the gesture in members and report results through callbacks; new and erased objects are left to
 * those callbacks, while a select drag writes the moved object back into `objects`. Positions are
 * stored normalised and pass through displayRect both ways: toNorm and clampedNorm for input,
 * mapped for painting. coarseRegion repeats the sizes used by paintMarks, so the two must change
 * together. A watchdog timer ends a gesture whose release does not arrive.
 */
#include "sdk/Annotation/AnnotationOverlayView.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointingDevice>
#include <QTabletEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

using Quorvane::AnnotationTool;

namespace {

// Pen buttons as X11 reports them: the tip is the left button, the lower side button the middle
// one, the upper side button the right one.
constexpr Qt::MouseButtons kPenTouchButtons = Qt::LeftButton | Qt::RightButton;
// Left out of kPenTouchButtons, so holding this button does not by itself count as a touch. Its
// state at a proximity event becomes the eraser flag.
constexpr Qt::MouseButton kPenLowerSideButton = Qt::MiddleButton;

// Whatever is not named here becomes an arrow, so the caller must have dealt with the tools that
// are not shapes. The strings have to match those compared in contains, shapeRegion and drawShape.
QString shapeKind(AnnotationTool tool)
{
    switch (tool) {
    case AnnotationTool::rect:
        return QStringLiteral("rect");
    case AnnotationTool::ellipse:
        return QStringLiteral("ellipse");
    case AnnotationTool::line:
        return QStringLiteral("line");
    default:
        return QStringLiteral("arrow");
    }
}

// A negative system id gives no id at all; cast to unsigned, -1 would turn into a huge number that
// looks real.
std::optional<std::uint64_t> deviceIdOf(const QPointingDevice *device)
{
    if (!device || device->systemId() < 0)
        return std::nullopt;
    return std::uint64_t(device->systemId());
}

// Judges by device type, which also tells a mouse event made from the pen from one of a real
// mouse.
bool isPenDevice(const QInputDevice *device)
{
    if (!device)
        return false;
    const auto type = device->type();
    return type == QInputDevice::DeviceType::Stylus || type == QInputDevice::DeviceType::Airbrush ||
           type == QInputDevice::DeviceType::Puck;
}

// A reading of zero or less becomes 0.08, so a pen that reports no pressure still leaves ink.
// Small positive readings pass unchanged, even below 0.08, and those above 1 are cut to 1.
double eventPressure(double pressure)
{
    return pressure <= 0 ? 0.08 : std::min(pressure, 1.0);
}

// Distance to the nearest point of the segment, not of the endless line. For p (3, 4), a (0, 0)
// and b (2, 0), t is 6 / 4, clamped to 1, so the distance is taken from b: hypot(1, 4), about
// 4.12.
double distToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    // A segment of no length would divide by zero; t = 0 measures from `a` instead.
    const double t = len2 <= 0 ? 0 : std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0);
    const QPointF c = a + ab * t;
    return std::hypot(p.x() - c.x(), p.y() - c.y());
}

// Hit test in normalised units, without regard to the stroke's width. The tolerance is therefore a
// share of each side: on a 1600 by 900 picture 0.02 is 32 pixels across and 18 down.
bool contains(const AnnotationObject &object, QPointF n)
{
    constexpr double tol = 0.02;
    if (const auto *pen = std::get_if<AnnotationPen>(&object)) {
        // Starts at the second point, so a pen object of one point cannot be hit; drawObject does
        // not paint one either.
        for (std::size_t i = 1; i < pen->points.size(); ++i)
            if (distToSegment(n, pen->points[i - 1], pen->points[i]) <= tol)
                return true;
        return false;
    }
    if (const auto *shape = std::get_if<AnnotationShape>(&object)) {
        const QPointF a(shape->x1, shape->y1), b(shape->x2, shape->y2);
        if (shape->kind == QLatin1String("line") || shape->kind == QLatin1String("arrow"))
            return distToSegment(n, a, b) <= tol;
        // The corners keep the direction of the drag, so x1 may be greater than x2; both tests
        // below need them sorted.
        const double minX = std::min(a.x(), b.x()), maxX = std::max(a.x(), b.x());
        const double minY = std::min(a.y(), b.y()), maxY = std::max(a.y(), b.y());
        if (shape->kind == QLatin1String("rect"))
            return n.x() >= minX - tol && n.x() <= maxX + tol && n.y() >= minY - tol && n.y() <= maxY + tol;
        if (shape->kind == QLatin1String("ellipse")) {
            // A hit anywhere inside counts, not just on the outline. The tolerance added to the
            // radii also keeps them above zero for a flat ellipse, which the next line divides by.
            const double rx = (maxX - minX) / 2 + tol, ry = (maxY - minY) / 2 + tol;
            const double dx = (n.x() - (minX + maxX) / 2) / rx, dy = (n.y() - (minY + maxY) / 2) / ry;
            return dx * dx + dy * dy <= 1;
        }
        return false;
    }
    const auto &text = std::get<AnnotationText>(object);
    // Measured from the anchor, not from the length of the text: an anchor at (0.5, 0.5) is hit
    // from 0.38 to 0.62 across and from 0.46 to 0.54 down.
    return std::abs(n.x() - text.x) <= 0.12 && std::abs(n.y() - text.y) <= 0.04;
}

} // namespace

AnnotationOverlayView::AnnotationOverlayView(QWidget *parent, qv::Clock &clock, qv::Scheduler &scheduler)
    : QWidget(parent)
    , clock_(clock)
    , scheduler_(scheduler)
{
    // Without a background of its own, the view lets what lies below show between the marks.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // Hover points of the pen arrive as tablet moves only with tablet tracking on.
    setTabletTracking(true);
    // Qt sends proximity events to the application object and not to a widget, so they have to be
    // caught there. Qt drops the filter by itself when the view is destroyed.
    if (qApp)
        qApp->installEventFilter(this);
}

// The fade step of a remote laser may still be waiting. It holds a QPointer and does nothing once
// the view is gone.
AnnotationOverlayView::~AnnotationOverlayView()
{
    cancelInputWatchdog();
}

// The pen's time stamps and limits are in seconds, while the remote laser compares the clock's
// milliseconds directly; the two must not be mixed.
double AnnotationOverlayView::nowSeconds() const
{
    return double(clock_.monotonicMs()) / 1000.0;
}

// Where the picture lies in the view: fitted whole, centred, then zoomed and panned. A 1600 by 900
// video in a 1000 by 1000 view at zoom 1 gets scale 0.625, hence 1000 by 562.5 with its top at
// 218.75. While a size is unknown the whole view stands in for the picture.
QRectF AnnotationOverlayView::displayRect() const
{
    const QSizeF view = size();
    if (view.width() > 0 && view.height() > 0 && videoWidth > 0 && videoHeight > 0) {
        const double scale =
            std::min(view.width() / double(videoWidth), view.height() / double(videoHeight)) * std::max(viewZoom, 0.01);
        const QSizeF picture(double(videoWidth) * scale, double(videoHeight) * scale);
        const QPointF origin =
            viewPan + QPointF(view.width() - picture.width(), view.height() - picture.height()) * 0.5;
        return QRectF(origin, picture);
    }
    return QRectF(QPointF(0, 0), view);
}

// Gives nothing for a point outside the picture, which is how a press on the bars around it is
// told apart. Use clampedNorm where a point is needed regardless.
std::optional<QPointF> AnnotationOverlayView::toNorm(QPointF p) const
{
    const QRectF r = displayRect();
    if (!(r.width() > 0 && r.height() > 0))
        return std::nullopt;
    const QPointF n((p.x() - r.left()) / r.width(), (p.y() - r.top()) / r.height());
    if (n.x() < 0 || n.x() > 1 || n.y() < 0 || n.y() > 1)
        return std::nullopt;
    return n;
}

// Keeps a drag that leaves the picture running along its edge: a point left of the picture gets x
// = 0. Without a picture area the result is the top left corner.
QPointF AnnotationOverlayView::clampedNorm(QPointF p) const
{
    const QRectF r = displayRect();
    if (!(r.width() > 0 && r.height() > 0))
        return {0, 0};
    return {std::clamp((p.x() - r.left()) / r.width(), 0.0, 1.0), std::clamp((p.y() - r.top()) / r.height(), 0.0, 1.0)};
}

// The picture's width scales both axes, so on a 1600 by 900 picture a step of 0.01 counts as 16 in
// either direction.
double AnnotationOverlayView::normDistancePx(QPointF a, QPointF b) const
{
    return std::hypot(b.x() - a.x(), b.y() - a.y()) * displayRect().width();
}

// An eraser or text press, and a select press that has not moved yet, are not gestures here. For
// those the watchdog callback does nothing, and a release reaches onPenUp just when a pen stroke
// is active.
bool AnnotationOverlayView::gestureInProgress() const
{
    return drawingPen_ || drawingShape_ || laserActive_ || moving_;
}

// Searches from the back because paintMarks paints from the front, so the topmost of overlapping
// objects is found.
std::optional<QString> AnnotationOverlayView::hitTestObject(QPointF n) const
{
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        if (contains(*it, n))
            return annotationObjectId(*it);
    return std::nullopt;
}

// Works on a copy and does not clamp, so an object may be moved partly or wholly out of the range
// 0 to 1.
AnnotationObject AnnotationOverlayView::movedObject(const AnnotationObject &object, double dx, double dy)
{
    AnnotationObject moved = object;
    if (auto *pen = std::get_if<AnnotationPen>(&moved)) {
        for (QPointF &p : pen->points)
            p += QPointF(dx, dy);
    } else if (auto *shape = std::get_if<AnnotationShape>(&moved)) {
        shape->x1 += dx;
        shape->y1 += dy;
        shape->x2 += dx;
        shape->y2 += dy;
    } else {
        auto &text = std::get<AnnotationText>(moved);
        text.x += dx;
        text.y += dy;
    }
    return moved;
}

// Begins a gesture for either channel; `p` is in view coordinates. A press outside the picture
// still begins a laser or pen gesture, which then gets its first point from a drag, while the
// other tools ignore it.
void AnnotationOverlayView::onPenDown(QPointF p, double pressure, bool isPen)
{
    if (!canEdit || currentTool == AnnotationTool::pointer)
        return;
    const std::optional<QPointF> n = toNorm(p);
    // onPenUp leaves this as it is; it describes the latest press until the next one. pressureOf
    // and tabletPoint read it.
    drawingStrokeIsPen_ = isPen;
    // Noted before the tool is looked at, so a pen press with the eraser or text tool also sets
    // penStrokeActive_ and needs its onPenUp.
    if (isPen) {
        penStrokeActive_ = true;
        lastPenTouchAt_ = nowSeconds();
        if (!penDeviceId_)
            penDeviceId_ = lastTabletDeviceId_;
    }
    // Armed for tools without a gesture as well, since the callback asks gestureInProgress before
    // it acts.
    armInputWatchdog();
    switch (currentTool) {
    case AnnotationTool::laser:
        laserActive_ = true;
        laserPath_.clear();
        if (n)
            laserPath_.push_back(*n);
        update();
        if (onLaser)
            onLaser(laserPath_, strokeColor, laserAgeMs);
        break;
    case AnnotationTool::pen: {
        drawingPen_ = true;
        // Taken at the press so that the live ink and the finished stroke carry the same id.
        draftPenId_ = idProvider ? idProvider() : QStringLiteral("?");
        // Comes before the first firePenInk, so a listener knows the id before ink arrives for it.
        if (onPenStrokeBegan)
            onPenStrokeBegan(*draftPenId_);
        inProgressPts_.clear();
        if (n)
            inProgressPts_.push_back({*n, pressure});
        // Empty after a press outside the picture. fillGap then draws no bridge, and appendInk
        // takes the next point whatever its distance.
        lastInkPoint_ = n;
        update();
        firePenInk();
        break;
    }
    case AnnotationTool::text:
        if (n)
            showTextField(*n);
        break;
    case AnnotationTool::eraser:
        // The object stays in `objects` until the callback's owner removes it, so a drag over it
        // may report the same id repeatedly.
        if (n)
            if (const auto id = hitTestObject(*n); id && onErase)
                onErase(*id);
        break;
    case AnnotationTool::select:
        if (n) {
            // A press on an empty spot clears the selection; one outside the picture leaves it
            // alone.
            selectedId_ = hitTestObject(*n);
            moving_ = false;
            if (selectedId_) {
                selectAnchor_ = n;
                const auto it = std::find_if(objects.begin(), objects.end(), [&](const AnnotationObject &o) {
                    return annotationObjectId(o) == *selectedId_;
                });
                // The search cannot fail, as the id was read from this list just above. Ids must
                // be unique, though: the hit test searches from the back and this search from the
                // front, so duplicates could pick another object.
                selectStart_ = *it;
            }
            update();
        }
        break;
    default:
        if (n) {
            // Both ends start at the press, so a click without a drag still completes a shape,
            // with its two ends equal.
            shapeAnchor_ = shapeEnd_ = n;
            drawingShape_ = true;
            update();
        }
        break;
    }
}

// Does not look at canEdit; the event handlers check it first. Points off the picture are pulled
// to its edge, except by the select tool, which ignores them.
void AnnotationOverlayView::onPenDrag(QPointF p, double pressure)
{
    const QPointF n = clampedNorm(p);
    switch (currentTool) {
    case AnnotationTool::laser:
        // The path grows for the whole gesture and goes to the callback in full, though painting
        // shows just its last 12 points.
        laserPath_.push_back(n);
        update();
        if (onLaser)
            onLaser(laserPath_, strokeColor, laserAgeMs);
        break;
    case AnnotationTool::pen:
        if (drawingPen_) {
            // Must run before the point itself is added, because appendInk moves lastInkPoint_,
            // where the gap is measured from.
            fillGap(n, pressure);
            appendInk(n, pressure);
        }
        break;
    case AnnotationTool::eraser:
        if (const auto id = hitTestObject(n); id && onErase)
            onErase(*id);
        break;
    case AnnotationTool::select: {
        const std::optional<QPointF> inside = toNorm(p);
        if (!selectedId_ || !selectStart_ || !selectAnchor_ || !inside)
            break;
        moving_ = true;
        // Each step moves on from the one before, since start and anchor both advance below. With
        // the anchor at 0.2, drags to 0.3 and 0.35 add 0.1 and then 0.05.
        const AnnotationObject moved =
            movedObject(*selectStart_, inside->x() - selectAnchor_->x(), inside->y() - selectAnchor_->y());
        previewMove_ = moved;
        const auto it = std::find_if(objects.begin(), objects.end(),
                                     [&](const AnnotationObject &o) { return annotationObjectId(o) == *selectedId_; });
        // The list may have changed since the press. If the object is gone, the move lives on just
        // in previewMove_, which onPenUp still reports.
        if (it != objects.end())
            *it = moved;
        selectStart_ = moved;
        selectAnchor_ = inside;
        update();
        break;
    }
    case AnnotationTool::pointer:
    case AnnotationTool::text:
        break;
    default:
        shapeEnd_ = n;
        update();
        break;
    }
}

// Puts points between two samples that lie far apart; the caller adds `n` itself. A distance of
// 100 gives 25 steps, hence 24 points 4 apart. From 160 on the cap of 40 steps holds, so the
// spacing grows: 10 apart at 400.
void AnnotationOverlayView::fillGap(QPointF n, double pressure)
{
    if (!lastInkPoint_)
        return;
    // A copy, because each appendInk in the loop may overwrite lastInkPoint_ and would shift the
    // line being divided.
    const QPointF from = *lastInkPoint_;
    const double distance = normDistancePx(from, n);
    if (distance <= 24)
        return;
    const int steps = std::clamp(int(distance * 0.25), 2, 40);
    for (int i = 1; i < steps; ++i)
        appendInk(from + (n - from) * (double(i) / steps), pressure);
}

// Thins the samples: a point nearer than minSpacingPx to the last kept one is dropped, but a
// higher pressure is passed on to that point, so pressing harder on the spot still thickens the
// line.
void AnnotationOverlayView::appendInk(QPointF n, double pressure)
{
    if (lastInkPoint_ && normDistancePx(*lastInkPoint_, n) < minSpacingPx) {
        if (!inProgressPts_.empty() && pressure > inProgressPts_.back().pressure)
            inProgressPts_.back().pressure = pressure;
        return;
    }
    lastInkPoint_ = n;
    inProgressPts_.push_back({n, pressure});
    // Only a kept point extends the deadline; samples dropped for their spacing do not.
    armInputWatchdog();
    update();
    firePenInk();
}

// Sends the whole stroke so far on each call, positions without pressure, so a receiver should
// replace what it holds for this id and not append to it.
void AnnotationOverlayView::firePenInk()
{
    if (!onPenInk || !draftPenId_ || inProgressPts_.empty())
        return;
    std::vector<QPointF> points;
    points.reserve(inProgressPts_.size());
    for (const InkPoint &s : inProgressPts_)
        points.push_back(s.p);
    onPenInk(*draftPenId_, points);
}

// Needs at least one sample, because front and back are read unchecked; onPenUp tests for that.
// Spans and end points are logged in normalised units.
void AnnotationOverlayView::logStrokeSummary() const
{
    // Starts beyond the values expected, so that the first sample sets both minimum and maximum.
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300, minP = 1e300, maxP = -1e300;
    for (const InkPoint &s : inProgressPts_) {
        minX = std::min(minX, s.p.x());
        maxX = std::max(maxX, s.p.x());
        minY = std::min(minY, s.p.y());
        maxY = std::max(maxY, s.p.y());
        minP = std::min(minP, s.pressure);
        maxP = std::max(maxP, s.pressure);
    }
    const auto f = [](double v) { return QString::number(v, 'f', 3); };
    const QPointF first = inProgressPts_.front().p, last = inProgressPts_.back().p;
    quorvaneDebugLog(QStringLiteral("annot ") + QStringLiteral("笔迹落定:点数=") +
                     QString::number(inProgressPts_.size()) + QStringLiteral(" 跨度x=") + f(maxX - minX) +
                     QStringLiteral(" y=") + f(maxY - minY) + QStringLiteral(" 压力=") + f(minP) + QStringLiteral("~") +
                     f(maxP) + QStringLiteral(" 起=(") + f(first.x()) + QStringLiteral(",") + f(first.y()) +
                     QStringLiteral(")") + QStringLiteral(" 止=(") + f(last.x()) + QStringLiteral(",") + f(last.y()) +
                     QStringLiteral(")"));
}

// Ends the gesture for a mouse or tablet release, a pen leaving proximity and the watchdog alike.
// The ending is chosen by currentTool, which must therefore still be the tool of the press. Pen
// state and timer are cleared first because some tools return early.
void AnnotationOverlayView::onPenUp()
{
    penStrokeActive_ = false;
    penDeviceId_.reset();
    cancelInputWatchdog();
    switch (currentTool) {
    case AnnotationTool::laser:
        laserActive_ = false;
        laserPath_.clear();
        break;
    case AnnotationTool::pen: {
        // A press outside the picture without a drag leaves no points. No stroke is completed
        // then, but the end is still reported.
        if (drawingPen_ && !inProgressPts_.empty()) {
            logStrokeSummary();
            AnnotationPen pen;
            pen.id = draftPenId_ ? *draftPenId_ : idProvider ? idProvider() : QStringLiteral("pen");
            for (const InkPoint &s : inProgressPts_)
                pen.points.push_back(s.p);
            pen.color = strokeColor;
            pen.widthFraction = strokeWidth;
            // The finished stroke is handed over while the draft still exists, and the repaint is
            // requested after both steps. An owner that adds it to `objects` here therefore leaves
            // no frame without the stroke.
            if (onStrokeCompleted)
                onStrokeCompleted(pen);
        }
        drawingPen_ = false;
        draftPenId_.reset();
        if (onPenStrokeEnded)
            onPenStrokeEnded();
        inProgressPts_.clear();
        lastInkPoint_.reset();
        break;
    }
    case AnnotationTool::select:
        // A click that selects without moving reports no move.
        if (moving_ && previewMove_ && onSelectMove)
            onSelectMove(*previewMove_);
        previewMove_.reset();
        selectStart_.reset();
        selectAnchor_.reset();
        moving_ = false;
        break;
    case AnnotationTool::pointer:
    case AnnotationTool::text:
    case AnnotationTool::eraser:
        // These tools keep no draft that is painted, so no repaint is needed.
        return;
    default:
        if (drawingShape_ && shapeAnchor_ && shapeEnd_) {
            AnnotationShape shape;
            shape.id = idProvider ? idProvider() : QStringLiteral("shape");
            shape.kind = shapeKind(currentTool);
            // The first end is the press and the second the release, unsorted, so that an arrow
            // points to where the drag ended.
            shape.x1 = shapeAnchor_->x();
            shape.y1 = shapeAnchor_->y();
            shape.x2 = shapeEnd_->x();
            shape.y2 = shapeEnd_->y();
            shape.color = strokeColor;
            shape.widthFraction = strokeWidth;
            if (onShapeCompleted)
                onShapeCompleted(shape);
        }
        shapeAnchor_.reset();
        shapeEnd_.reset();
        drawingShape_ = false;
        break;
    }
    update();
}

// Restarts the deadline. It runs from the press or from the latest kept ink point; laser, shape
// and select drags do not extend it.
void AnnotationOverlayView::armInputWatchdog()
{
    cancelInputWatchdog();
    // The callback holds a QPointer because the view may be destroyed before the timer fires.
    inputWatchdog_ = scheduler_.after(
        std::chrono::milliseconds(inputWatchdogMs), qv::mainExecutor(), [view = QPointer<AnnotationOverlayView>(this)] {
            if (!view || !view->gestureInProgress())
                return;
            quorvaneDebugLog(QStringLiteral("annot 输入看门狗:笔迹状态超时未收尾,强制落定"));
            // Completes the gesture as a release would, so ink drawn so far is kept and not thrown
            // away.
            view->onPenUp();
        });
}

void AnnotationOverlayView::cancelInputWatchdog()
{
    if (inputWatchdog_)
        inputWatchdog_->cancel();
    inputWatchdog_.reset();
}

// Opens the editor with its top left corner at the press. Its size and font are in fixed pixels
// and do not follow the zoom; the place is worked out from the picture's position at this moment.
void AnnotationOverlayView::showTextField(QPointF n)
{
    // Closes a field that is still open and drops its text without committing it.
    removeTextField();
    const QRectF r = displayRect();
    auto *field = new QLineEdit(this);
    field->setFrame(false);
    field->setGeometry(QRectF(r.left() + n.x() * r.width(), r.top() + n.y() * r.height(), 160, 28).toRect());
    QFont font = field->font();
    font.setPixelSize(16);
    field->setFont(font);
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: rgba(255, 255, 255, 235); color: black; border: none; }"));
    // Return makes a QLineEdit emit both signals. The first call closes the field, so a second one
    // would find no field and return.
    connect(field, &QLineEdit::returnPressed, this, &AnnotationOverlayView::commitText);
    connect(field, &QLineEdit::editingFinished, this, &AnnotationOverlayView::commitText);
    textAnchor_ = n;
    textField_ = field;
    field->show();
    field->setFocus(Qt::OtherFocusReason);
}

// Turns the field's text into an object; blank text just closes the field. The object is black
// whatever the stroke colour, and its size of 0.04 gives 36 pixels on a picture 900 high.
void AnnotationOverlayView::commitText()
{
    if (!textField_)
        return;
    const QString text = textField_->text().trimmed();
    if (text.isEmpty() || !textAnchor_) {
        removeTextField();
        return;
    }
    AnnotationText object;
    object.id = idProvider ? idProvider() : QStringLiteral("text");
    object.x = textAnchor_->x();
    object.y = textAnchor_->y();
    object.text = text;
    object.fontSizeFraction = 0.04;
    object.color = QColor(0, 0, 0);
    // The text has been copied by now. Closing the field before the callback keeps a focus change
    // made there from committing the same text twice.
    removeTextField();
    if (onTextCompleted)
        onTextCompleted(object);
}

// Clears the members before touching the widget, so code that runs while the field is hidden sees
// no open field.
void AnnotationOverlayView::removeTextField()
{
    QLineEdit *field = textField_;
    textField_ = nullptr;
    textAnchor_.reset();
    if (!field)
        return;
    // Its focus loss would report the end of editing once more; the field is gone by then.
    field->disconnect(this);
    field->hide();
    // Deletion has to wait, as this may run inside a signal of the field itself.
    field->deleteLater();
}

// Closes the field and discards what was typed.
void AnnotationOverlayView::dismissTextField()
{
    removeTextField();
}

bool AnnotationOverlayView::isTabletMouseEvent(const QMouseEvent *event) const
{
    return isPenDevice(event->pointingDevice());
}

// A plain mouse outside a pen stroke counts as full pressure. An event that should carry pressure
// but has no points reads as 0, which eventPressure raises to 0.08.
double AnnotationOverlayView::pressureOf(const QMouseEvent *event) const
{
    if (!drawingStrokeIsPen_ && !isTabletMouseEvent(event))
        return 1;
    return eventPressure(event->points().isEmpty() ? 0 : event->points().first().pressure());
}

// Tells whether a plain mouse event merely repeats a tablet event just handled, which would put
// the same point into the stroke twice.
bool AnnotationOverlayView::shouldSkipMouseChannel(const QMouseEvent *event) const
{
    // A mouse event made from the pen is the tablet channel's own sample.
    if (isTabletMouseEvent(event))
        return false;
    const double since = nowSeconds() - lastTabletEventAt_;
    if (since >= tabletDedupWindow)
        return false;
    // With the pen tool the place decides as well: a mouse event far from the last tablet point is
    // taken as real. For other tools nearness in time is enough.
    if (currentTool == AnnotationTool::pen) {
        const QPointF d = event->position() - lastTabletWindowPoint_;
        return std::hypot(d.x(), d.y()) <= tabletDedupDistance;
    }
    return since < tabletOtherToolDedupWindow;
}

// Has to run before onPenDown, which takes the owning device from here. The point must be in view
// coordinates, as shouldSkipMouseChannel compares it with a mouse event's position.
void AnnotationOverlayView::noteTabletEvent(QPointF viewPoint, std::optional<std::uint64_t> deviceId)
{
    lastTabletEventAt_ = nowSeconds();
    lastTabletWindowPoint_ = viewPoint;
    lastTabletDeviceId_ = deviceId;
}

void AnnotationOverlayView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Accepted before the duplicate test, so that a skipped event does not travel on to the parent
    // widget.
    event->accept();
    if (currentTool == AnnotationTool::pen && shouldSkipMouseChannel(event))
        return;
    const bool tablet = isTabletMouseEvent(event);
    if (tablet)
        noteTabletEvent(event->position(), deviceIdOf(event->pointingDevice()));
    onPenDown(event->position(), pressureOf(event), tablet);
}

void AnnotationOverlayView::mouseMoveEvent(QMouseEvent *event)
{
    // A move event names no button that changed, so the buttons held are tested here, unlike in
    // the press and release handlers.
    if (!(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    if (drawingPen_ && shouldSkipMouseChannel(event))
        return;
    if (!canEdit)
        return;
    if (isTabletMouseEvent(event))
        noteTabletEvent(event->position(), deviceIdOf(event->pointingDevice()));
    onPenDrag(event->position(), pressureOf(event));
}

void AnnotationOverlayView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    const bool tablet = isTabletMouseEvent(event);
    const std::optional<std::uint64_t> device = deviceIdOf(event->pointingDevice());
    if (tablet)
        noteTabletEvent(event->position(), device);
    // Where the tablet's own release has already ended the gesture, the mouse release that follows
    // stops here.
    if (!gestureInProgress() && !penStrokeActive_)
        return;
    // Decides just whether the line below is logged; the gesture ends either way. Without a usable
    // pen id the type of the event's device answers instead.
    const bool fromPen = (penDeviceId_ && *penDeviceId_ != 0) ? device == penDeviceId_ : tablet;
    if (fromPen)
        quorvaneDebugLog(QStringLiteral("annot ") + QStringLiteral("抬笔:来自笔设备 deviceID=") +
                         QString::number(device.value_or(0)));
    onPenUp();
}

// Either a touch button or enough pressure counts as contact. The pressure limit differs once a
// stroke is under way, and each contact renews the time from which tabletPoint measures the
// release grace.
bool AnnotationOverlayView::isPenTouching(const QTabletEvent *event, bool alreadyDrawing)
{
    const bool touching = (event->buttons() & kPenTouchButtons) ||
                          event->pressure() > (alreadyDrawing ? penPressureEnd : penPressureStart);
    if (touching)
        lastPenTouchAt_ = nowSeconds();
    return touching;
}

void AnnotationOverlayView::tabletEvent(QTabletEvent *event)
{
    // Qt makes a mouse event from a tablet event that is not accepted, and the point would then
    // arrive twice.
    event->accept();
    switch (event->type()) {
    case QEvent::TabletPress:
    case QEvent::TabletMove:
        tabletPoint(event);
        break;
    case QEvent::TabletRelease: {
        // The tip leaving the surface: the pen's own release, as its mouse-up would be.
        const std::optional<std::uint64_t> device = deviceIdOf(event->pointingDevice());
        noteTabletEvent(event->position(), device);
        // penStrokeActive_ is asked too, because a pen press with the eraser or text tool is no
        // gesture but must still be ended.
        if (!gestureInProgress() && !penStrokeActive_)
            break;
        quorvaneDebugLog(QStringLiteral("annot ") + QStringLiteral("抬笔:来自笔设备 deviceID=") +
                         QString::number(device.value_or(0)));
        onPenUp();
        break;
    }
    default:
        break;
    }
}

// Handles presses and moves alike: contact, not the event type, decides whether a stroke begins,
// goes on or ends. Proximity and hover are updated first, so they also follow the pen while
// editing is off.
void AnnotationOverlayView::tabletPoint(QTabletEvent *event)
{
    const QPointF p = event->position();
    noteTabletEvent(p, deviceIdOf(event->pointingDevice()));
    // A tablet point is only reported while the pen is near the tablet.
    if (!penInProximity_) {
        penInProximity_ = true;
        if (onPenStateChanged)
            onPenStateChanged(true, penEraserActive_);
    }
    // Kept in window coordinates; the paint and region code maps it back to the view with mapFrom.
    penHoverPoint_ = window() ? mapTo(window(), p) : p;
    update();
    if (!canEdit || currentTool == AnnotationTool::pointer)
        return;
    const double pressure = eventPressure(event->pressure());
    if (isPenTouching(event, penStrokeActive_)) {
        if (!penStrokeActive_)
            onPenDown(p, pressure, true);
        else if (currentTool == AnnotationTool::pen && drawingPen_)
            fillGap(clampedNorm(p), pressure);
        // Runs right after a press as well. The laser thereby has the two points it needs to be
        // painted, and a press outside the picture gets its first point at the edge.
        onPenDrag(p, pressure);
        return;
    }
    // Contact is lost but the stroke is open. A short dip in pressure does not split it: it ends
    // once penReleaseGrace has passed since the last contact, and samples in between are not
    // drawn.
    if (penStrokeActive_) {
        if (nowSeconds() - lastPenTouchAt_ > penReleaseGrace)
            onPenUp();
        return;
    }
    // Ends a gesture begun by the pen whose contact flag is already down. A mouse drag stays
    // untouched while the pen hovers.
    if (drawingStrokeIsPen_ && gestureInProgress())
        onPenUp();
}

// A pen that leaves ends its stroke at once, without the grace period. The callback comes
// afterwards, so its listener finds the stroke already finished.
void AnnotationOverlayView::tabletProximity(bool entering, bool lowerSideButton)
{
    penInProximity_ = entering;
    penEraserActive_ = lowerSideButton;
    if (!entering) {
        penHoverPoint_.reset();
        if (penStrokeActive_)
            onPenUp();
    }
    if (onPenStateChanged)
        onPenStateChanged(penInProximity_, penEraserActive_);
    update();
}

// Sees the events of the whole application, so the test must stay cheap. The base class decides
// the result, so the filter consumes nothing itself.
bool AnnotationOverlayView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp &&
        (event->type() == QEvent::TabletEnterProximity || event->type() == QEvent::TabletLeaveProximity)) {
        // The cast relies on the type test above: Qt delivers both proximity types as
        // QTabletEvent.
        const auto *tablet = static_cast<QTabletEvent *>(event);
        tabletProximity(event->type() == QEvent::TabletEnterProximity, tablet->buttons() & kPenLowerSideButton);
    }
    return QWidget::eventFilter(watched, event);
}

// Replaces the trail shown before. Its age counts from arrival on this machine's clock, so the
// sender's clock does not matter.
void AnnotationOverlayView::showRemoteLaser(const std::vector<QPointF> &path, const QColor &color, std::int64_t ageMs)
{
    remoteLaser_ = RemoteLaser {path, color, clock_.monotonicMs(), ageMs};
    fadeInvalidate();
}

// Repaints and schedules itself again until the trail is gone, so that it fades without further
// input.
void AnnotationOverlayView::fadeInvalidate()
{
    if (!remoteLaser_)
        return;
    update();
    scheduler_.after(std::chrono::milliseconds(fadeStepMs), qv::mainExecutor(),
                     [view = QPointer<AnnotationOverlayView>(this)] {
                         // paintEvent may have dropped the trail since the last step, which ends
                         // the chain here.
                         if (!view || !view->remoteLaser_)
                             return;
                         // A hidden view never paints, so the step drops an expired trail itself
                         // rather than repainting at 20 Hz for good.
                         if (view->clock_.monotonicMs() - view->remoteLaser_->appearAtMs >= view->remoteLaser_->ageMs) {
                             view->remoteLaser_.reset();
                             view->update();
                             return;
                         }
                         view->fadeInvalidate();
                     });
}

// Smooths in two passes: each point first moves 55 percent of the way from the smoothed one before
// it to its sample, then curves run through the midpoints. Values 0, 10, 20 become 0, 5.5, 13.475,
// so the result ends short of the last sample. Fewer than 3 points come back unchanged; otherwise
// 4 points with 5 subdivisions give 2 * 5 + 2 = 12.
std::vector<QPointF> AnnotationOverlayView::smoothedSamples(const std::vector<QPointF> &points, int subdivisions)
{
    if (points.size() < 3)
        return points;
    std::vector<QPointF> s(points.size());
    s[0] = points[0];
    for (std::size_t i = 1; i < points.size(); ++i)
        s[i] = s[i - 1] + (points[i] - s[i - 1]) * 0.55;
    std::vector<QPointF> out;
    out.reserve((points.size() - 2) * std::size_t(subdivisions) + 2);
    out.push_back(s.front());
    for (std::size_t k = 1; k + 1 < s.size(); ++k) {
        // Each inner point steers a quadratic curve from the midpoint before it to the midpoint
        // after it. Neighbouring pieces share a midpoint, so they join without a kink.
        const QPointF a = (s[k - 1] + s[k]) * 0.5, b = (s[k] + s[k + 1]) * 0.5;
        // Starts at 1 because t = 0 would repeat the end of the piece before.
        for (int m = 1; m <= subdivisions; ++m) {
            const double t = double(m) / subdivisions;
            out.push_back(a * ((1 - t) * (1 - t)) + s[k] * (2 * (1 - t) * t) + b * (t * t));
        }
    }
    out.push_back(s.back());
    return out;
}

namespace {

// The inverse of toNorm, without clamping: an object moved off the picture is mapped outside its
// rectangle.
QPointF mapped(QPointF n, const QRectF &r)
{
    return {r.left() + n.x() * r.width(), r.top() + n.y() * r.height()};
}

} // namespace

// The frame of a selected object in view coordinates, without its stroke width. A pen object
// without points has none, so nothing is framed.
std::optional<QRectF> AnnotationOverlayView::boundingBox(const AnnotationObject &object, const QRectF &r) const
{
    if (const auto *pen = std::get_if<AnnotationPen>(&object)) {
        if (pen->points.empty())
            return std::nullopt;
        const QPointF first = mapped(pen->points.front(), r);
        double minX = first.x(), maxX = first.x(), minY = first.y(), maxY = first.y();
        for (const QPointF &n : pen->points) {
            const QPointF p = mapped(n, r);
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y());
            maxY = std::max(maxY, p.y());
        }
        return QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
    }
    if (const auto *shape = std::get_if<AnnotationShape>(&object))
        return QRectF(mapped({shape->x1, shape->y1}, r), mapped({shape->x2, shape->y2}, r)).normalized();
    const auto &text = std::get<AnnotationText>(object);
    return QRectF(mapped({text.x, text.y - 0.04}, r), mapped({text.x + 0.2, text.y}, r));
}

namespace {

// Antialiased edges reach a pixel or so past a shape's geometry.
constexpr double kDrawnMargin = 1;

// The rectangles that cover the line from `a` to `b` painted `half` wide on each side: cut into
// pieces a few widths long, so that a slanted line is not covered by its whole box.
void addLine(QRegion &region, QPointF a, QPointF b, double half)
{
    half += kDrawnMargin;
    const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
    // At least one piece, so a line of no length still covers a square. A line of 100 with `half`
    // 2 uses 3 with the margin, so pieces are at most 8 long: 13 of them. The cap bounds the work
    // for very long lines.
    const int pieces = std::clamp(int(std::ceil(length / std::max(8.0, 2 * half))), 1, 1000);
    for (int i = 0; i < pieces; ++i) {
        const QPointF from = a + (b - a) * (double(i) / pieces), to = a + (b - a) * (double(i + 1) / pieces);
        // toAlignedRect rounds outwards, so pixels that are partly covered are included.
        region += QRectF(from, to).normalized().adjusted(-half, -half, half, half).toAlignedRect();
    }
}

// A single point becomes a dot, and an empty path adds nothing.
void addPath(QRegion &region, const std::vector<QPointF> &points, double half)
{
    if (points.size() == 1)
        addLine(region, points.front(), points.front(), half);
    for (std::size_t i = 1; i < points.size(); ++i)
        addLine(region, points[i - 1], points[i], half);
}

} // namespace

// Covers what drawShape paints and has to follow its geometry; an unknown kind gives an empty
// region, as nothing is painted for it. At width 4 `half` is 3, just above the 2.83 that a mitred
// corner reaches.
QRegion AnnotationOverlayView::shapeRegion(const AnnotationShape &shape, double width, const QRectF &r) const
{
    const QPointF p1 = mapped({shape.x1, shape.y1}, r), p2 = mapped({shape.x2, shape.y2}, r);
    // A miter join reaches past the corner by half the width times the square root of two.
    const double half = std::max(1.0, width) * 0.75;
    QRegion region;
    const QRectF box = QRectF(p1, p2).normalized();
    if (shape.kind == QLatin1String("rect")) {
        addPath(region, {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft(), box.topLeft()}, half);
    } else if (shape.kind == QLatin1String("ellipse")) {
        std::vector<QPointF> outline;
        constexpr int kSides = 64;
        // Runs to kSides inclusive, so the last point closes the outline. For an ellipse 800
        // across, the sides cut in by about 0.48 pixels, which the widening below makes up for.
        for (int i = 0; i <= kSides; ++i) {
            const double angle = 2 * M_PI * i / kSides;
            outline.push_back(box.center() +
                              QPointF(std::cos(angle) * box.width() / 2, std::sin(angle) * box.height() / 2));
        }
        // The polygon's sides cut inside the curve by at most this much.
        addPath(region, outline, half + std::max(box.width(), box.height()) * (1 - std::cos(M_PI / kSides)) / 2);
    } else if (shape.kind == QLatin1String("line") || shape.kind == QLatin1String("arrow")) {
        addLine(region, p1, p2, half);
        if (shape.kind == QLatin1String("arrow")) {
            const double theta = std::atan2(p2.y() - p1.y(), p2.x() - p1.x());
            // Length and angle of the arrow head repeat those in drawShape.
            const double h = 3 * std::max(10.0, width);
            for (const double side : {-M_PI / 6, M_PI / 6})
                addLine(region, p2, p2 - h * QPointF(std::cos(theta + side), std::sin(theta + side)), half);
        }
    }
    return region;
}

// Finds the pixels an object really touches, which for text follows the glyphs more closely than a
// box could. The caller should clip `box` to the view, since its area sets the size of the image.
QRegion AnnotationOverlayView::paintedRegion(const AnnotationObject &object, const QRect &box, const QRectF &r) const
{
    if (box.isEmpty())
        return {};
    // Painted as the view paints it, into an image of the box alone: the pixels it touches.
    QImage image(box.size(), QImage::Format_Alpha8);
    // A new QImage holds undefined pixels, and leftover alpha would count as painted.
    image.fill(0);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the box's corner to the image's origin, so that drawObject can go on using view
    // coordinates.
    painter.translate(-box.topLeft());
    drawObject(painter, object, r);
    painter.end();
    std::vector<QRect> runs; // one row each, sorted as QRegion::setRects wants them
    for (int y = 0; y < image.height(); ++y) {
        const uchar *line = image.constScanLine(y);
        for (int x = 0; x < image.width();) {
            if (!line[x]) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < image.width() && line[x])
                ++x;
            // A pixel more on each side: text on an opaque window may be drawn a little wider
            // (subpixel antialiasing).
            runs.emplace_back(box.x() + start - 1, box.y() + y, x - start + 2, 1);
        }
    }
    // The widened runs may overlap or touch, which setRects does not allow. Pixels 3 to 5 and 7 to
    // 9 widen to 2 to 6 and 6 to 10, and become 2 to 10. The later run takes in the earlier one,
    // so a whole chain ends up in its last run.
    for (std::size_t i = 1; i < runs.size(); ++i)
        if (runs[i].y() == runs[i - 1].y() && runs[i].left() <= runs[i - 1].right() + 1) {
            runs[i].setLeft(runs[i - 1].left());
            runs[i - 1] = QRect();
        }
    std::erase_if(runs, [](const QRect &run) { return run.isNull(); });
    QRegion region;
    region.setRects(runs.data(), int(runs.size()));
    return region;
}

// An outer bound of what paintMarks paints, plus the open text field. It must not be too small:
// solidMarks sizes its image by it, and a mark reaching past it would be cut off there.
QRegion AnnotationOverlayView::coarseRegion() const
{
    const QRectF r = displayRect();
    QRegion region;
    const auto inView = [&](const std::vector<QPointF> &normalised) {
        std::vector<QPointF> points;
        points.reserve(normalised.size());
        for (const QPointF &n : normalised)
            points.push_back(mapped(n, r));
        return points;
    };
    for (const AnnotationObject &object : objects) {
        if (const auto *pen = std::get_if<AnnotationPen>(&object)) {
            // drawObject skips a pen object with fewer than two points, so it covers nothing.
            if (pen->points.size() >= 2)
                addPath(region, inView(pen->points), std::max(1.0, r.width() * pen->widthFraction) / 2);
        } else if (const auto *shape = std::get_if<AnnotationShape>(&object)) {
            region += shapeRegion(*shape, r.width() * shape->widthFraction, r);
        } else {
            const auto &text = std::get<AnnotationText>(object);
            QFont font = this->font();
            // The same size as in drawObject, or the bounds would not fit the text. The floor of 1
            // is there because a font's pixel size must be positive.
            font.setPixelSize(std::max(1, int(std::lround(r.height() * text.fontSizeFraction))));
            const QRectF bounds = QFontMetricsF(font).boundingRect(
                QRectF(mapped({text.x, text.y}, r), QSizeF(1e6, 1e6)), Qt::AlignLeft | Qt::AlignTop, text.text);
            region += paintedRegion(
                object,
                bounds.adjusted(-kDrawnMargin, -kDrawnMargin, kDrawnMargin, kDrawnMargin).toAlignedRect() & rect(), r);
        }
    }
    // At full pressure drawInkStroke paints (1.2 + 0.45) * 0.5 = 0.825 of the base width to each
    // side; the 0.85 below leaves a little room.
    if (drawingPen_ && !inProgressPts_.empty()) {
        std::vector<QPointF> points;
        for (const InkPoint &sample : inProgressPts_)
            points.push_back(sample.p);
        // The widest a sample is drawn, at full pressure.
        addPath(region, inView(points), std::max(1.0, r.width() * strokeWidth) * 0.85);
    }
    if (drawingShape_ && shapeAnchor_ && shapeEnd_) {
        const AnnotationShape preview {QString(),      shapeKind(currentTool), shapeAnchor_->x(), shapeAnchor_->y(),
                                       shapeEnd_->x(), shapeEnd_->y(),         strokeColor,       strokeWidth};
        region += shapeRegion(preview, r.width() * strokeWidth, r);
    }
    // The same frame paintMarks draws. Its line is 2 wide, hence 1 to each side.
    if (selectedId_) {
        const auto it = std::find_if(objects.begin(), objects.end(),
                                     [&](const AnnotationObject &o) { return annotationObjectId(o) == *selectedId_; });
        if (it != objects.end())
            if (const auto frame = boundingBox(*it, r))
                addPath(
                    region,
                    {frame->topLeft(), frame->topRight(), frame->bottomRight(), frame->bottomLeft(), frame->topLeft()},
                    1);
    }
    const double laserHalf = std::max(2.0, r.width() * strokeWidth) / 2;
    const auto addLaser = [&](const std::vector<QPointF> &path) {
        // The same tail drawLaserTrail paints: a path of 30 points starts at index 18.
        const std::size_t first = path.size() > 12 ? path.size() - 12 : 0;
        if (path.size() >= 2)
            addPath(region, inView({path.begin() + std::ptrdiff_t(first), path.end()}), laserHalf);
    };
    if (laserActive_)
        addLaser(laserPath_);
    if (remoteLaser_)
        addLaser(remoteLaser_->path);
    if (penInProximity_ && penHoverPoint_ && currentTool != AnnotationTool::pointer) {
        const QPointF c = window() ? mapFrom(window(), *penHoverPoint_) : *penHoverPoint_;
        // The ring's diameter as in drawPenHoverCursor. The extra 1 below covers the outer half of
        // its 1.5 wide line.
        const double d = std::max(2.4 * r.width() * strokeWidth, penCursorSize);
        addLine(region, c, c, d / 2 + 1);
    }
    // The field is a child widget that paintMarks does not paint, so its area is added separately.
    // isVisibleTo answers for the field even while the view itself is hidden.
    if (textField_ && textField_->isVisibleTo(this))
        region += textField_->geometry();
    return region & rect();
}

// Switches paintEvent and drawnRegion together between smooth edges and marks whose pixels are
// wholly opaque.
void AnnotationOverlayView::setSolidEdges(bool solid)
{
    if (solidEdges_ == solid)
        return;
    solidEdges_ = solid;
    update();
}

// Paints the marks into an image and makes each touched pixel opaque in one of the marks' colours.
// `origin` receives the image's place in the view; with nothing to paint the image is null.
QImage AnnotationOverlayView::solidMarks(QPoint &origin) const
{
    const QRect box = (coarseRegion() & rect()).boundingRect();
    origin = box.topLeft();
    if (box.isEmpty())
        return {};
    QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-box.topLeft());
        paintMarks(painter);
    }
    // Antialiasing still decides which pixels a mark reaches; each of them is drawn whole, in the
    // colour of the mark that covers it most (the nearest of the marks' colours to what was
    // painted there), since nothing below can show through.
    std::vector<QRgb> colours;
    // Collects the palette without duplicates and with full alpha. The fixed colours below repeat
    // those of the frame and the ring, so a new colour in paintMarks has to be noted here too.
    const auto note = [&](const QColor &c) {
        const QRgb opaque = c.rgb() | 0xFF000000u;
        if (std::find(colours.begin(), colours.end(), opaque) == colours.end())
            colours.push_back(opaque);
    };
    for (const AnnotationObject &object : objects)
        std::visit([&](const auto &o) { note(o.color); }, object);
    note(strokeColor);
    note(QColor(47, 107, 255)); // the selection frame
    note(Qt::black);            // the hover ring
    note(Qt::white);
    if (remoteLaser_)
        note(remoteLaser_->color);
    // Undoes the premultiplication before colours are compared. A half covered red pixel is stored
    // with red 128 and would look dark; converted, it reads as about 255 and matches red.
    image.convertTo(QImage::Format_ARGB32);
    // Neighbouring pixels often share a colour, so the last match is kept. Starting at 0 cannot
    // give a false match, because pixels without alpha are skipped before the comparison.
    QRgb lastSeen = 0, lastColour = 0;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb seen = line[x];
            if (!qAlpha(seen))
                continue;
            if (seen != lastSeen) {
                lastSeen = seen;
                int best = std::numeric_limits<int>::max();
                for (const QRgb c : colours) {
                    const int d = std::abs(qRed(c) - qRed(seen)) + std::abs(qGreen(c) - qGreen(seen)) +
                                  std::abs(qBlue(c) - qBlue(seen));
                    // On a tie the colour noted first wins, so objects come before the stroke and
                    // the fixed colours.
                    if (d < best) {
                        best = d;
                        lastColour = c;
                    }
                }
            }
            line[x] = lastColour;
        }
    }
    return image;
}

// With solid edges the region is read from the very image paintEvent draws, so the two agree pixel
// by pixel; otherwise the coarse bound is enough.
QRegion AnnotationOverlayView::drawnRegion() const
{
    if (!solidEdges_)
        return coarseRegion();
    QPoint origin;
    const QImage image = solidMarks(origin);
    std::vector<QRect> runs; // one row each, in the order QRegion::setRects wants them
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            if (!qAlpha(line[x])) {
                ++x;
                continue;
            }
            // A run extends until a clear pixel, so two runs of a row cannot touch and need no
            // merging, unlike the widened ones in paintedRegion.
            const int start = x;
            while (x < image.width() && qAlpha(line[x]))
                ++x;
            runs.emplace_back(origin.x() + start, origin.y() + y, x - start, 1);
        }
    }
    QRegion region;
    region.setRects(runs.data(), int(runs.size()));
    // solidMarks makes room for the text field but does not paint it, so its area would be missing
    // from the runs.
    if (textField_ && textField_->isVisibleTo(this))
        region += textField_->geometry();
    return region & rect();
}

void AnnotationOverlayView::paintEvent(QPaintEvent *)
{
    // Dropped here because the paint helpers are const and can merely skip an expired trail.
    if (remoteLaser_ && clock_.monotonicMs() - remoteLaser_->appearAtMs >= remoteLaser_->ageMs)
        remoteLaser_.reset();
    QPainter painter(this);
    if (solidEdges_) {
        QPoint origin;
        const QImage marks = solidMarks(origin);
        if (!marks.isNull())
            painter.drawImage(origin, marks);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    paintMarks(painter);
}

// The order is the stacking: finished objects, then drafts, the selection frame, the lasers and
// the pen's ring on top. Direct painting and solidMarks share it, so both show the same marks.
void AnnotationOverlayView::paintMarks(QPainter &painter) const
{
    const QRectF r = displayRect();
    for (const AnnotationObject &object : objects)
        drawObject(painter, object, r);
    // The draft varies in width with pressure. A finished stroke holds no pressure, so drawObject
    // paints it with one even width.
    if (drawingPen_ && !inProgressPts_.empty())
        drawInkStroke(painter, inProgressPts_, strokeColor, r.width() * strokeWidth, r);
    if (drawingShape_ && shapeAnchor_ && shapeEnd_) {
        const AnnotationShape preview {QStringLiteral("preview"),
                                       shapeKind(currentTool),
                                       shapeAnchor_->x(),
                                       shapeAnchor_->y(),
                                       shapeEnd_->x(),
                                       shapeEnd_->y(),
                                       strokeColor,
                                       strokeWidth};
        drawShape(painter, preview, r.width() * strokeWidth, r);
    }
    if (selectedId_) {
        const auto it = std::find_if(objects.begin(), objects.end(),
                                     [&](const AnnotationObject &o) { return annotationObjectId(o) == *selectedId_; });
        if (it != objects.end())
            if (const auto frame = boundingBox(*it, r)) {
                QPen pen(QColor(47, 107, 255), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
                // Dash lengths are in units of the pen width: 6 points on, 6 off.
                pen.setDashPattern({3, 3});
                pen.setDashOffset(0);
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(*frame);
            }
    }
    if (laserActive_ && laserPath_.size() >= 2)
        drawLaserTrail(painter, laserPath_, strokeColor, 1, r);
    drawRemoteLaser(painter, r);
    drawPenHoverCursor(painter, r);
}

// Paints one finished object in view coordinates. paintedRegion calls it as well, so changes here
// carry over to the region of text.
void AnnotationOverlayView::drawObject(QPainter &painter, const AnnotationObject &object, const QRectF &r) const
{
    if (const auto *pen = std::get_if<AnnotationPen>(&object)) {
        if (pen->points.size() < 2)
            return;
        QPainterPath path(mapped(pen->points.front(), r));
        for (std::size_t i = 1; i < pen->points.size(); ++i)
            path.lineTo(mapped(pen->points[i], r));
        // At least 1 pixel wide, so a thin stroke stays visible on a small picture.
        painter.setPen(QPen(pen->color, std::max(1.0, r.width() * pen->widthFraction), Qt::SolidLine, Qt::RoundCap,
                            Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        return;
    }
    if (const auto *shape = std::get_if<AnnotationShape>(&object)) {
        drawShape(painter, *shape, r.width() * shape->widthFraction, r);
        return;
    }
    const auto &text = std::get<AnnotationText>(object);
    QFont font = this->font();
    font.setPixelSize(std::max(1, int(std::lround(r.height() * text.fontSizeFraction))));
    painter.setFont(font);
    painter.setPen(text.color);
    const QPointF topLeft = mapped({text.x, text.y}, r);
    // The huge box keeps the text from being wrapped or cut at the picture's edge.
    painter.drawText(QRectF(topLeft, QSizeF(1e6, 1e6)), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text.text);
}

// `width` is in pixels, already scaled by the caller. Changes to the geometry must be repeated in
// shapeRegion.
void AnnotationOverlayView::drawShape(QPainter &painter, const AnnotationShape &shape, double width,
                                      const QRectF &r) const
{
    const QPointF p1 = mapped({shape.x1, shape.y1}, r), p2 = mapped({shape.x2, shape.y2}, r);
    const double w = std::max(1.0, width);
    QPen pen(shape.color, w, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Sorted because a drag up or to the left gives a second corner smaller than the first.
    const QRectF box = QRectF(QPointF(std::min(p1.x(), p2.x()), std::min(p1.y(), p2.y())),
                              QSizeF(std::abs(p2.x() - p1.x()), std::abs(p2.y() - p1.y())));
    if (shape.kind == QLatin1String("rect")) {
        painter.drawRect(box);
    } else if (shape.kind == QLatin1String("ellipse")) {
        painter.drawEllipse(box);
    } else if (shape.kind == QLatin1String("line")) {
        painter.drawLine(p1, p2);
    } else if (shape.kind == QLatin1String("arrow")) {
        painter.drawLine(p1, p2);
        const double theta = std::atan2(p2.y() - p1.y(), p2.x() - p1.x());
        // Each side of the head runs back from the tip at 30 degrees. For a level arrow to the
        // right with width 4, h is 30, so the sides end about 26 pixels behind the tip and 15
        // above and below. An arrow of no length has theta 0 and gets a head pointing right.
        const double h = 3 * std::max(10.0, width);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        for (const double side : {-M_PI / 6, M_PI / 6})
            painter.drawLine(p2, p2 - h * QPointF(std::cos(theta + side), std::sin(theta + side)));
    }
}

// Builds a ribbon around the smoothed path: a left and a right edge at a distance set by pressure,
// filled as one outline, with a circle at either end for the caps.
void AnnotationOverlayView::drawInkStroke(QPainter &painter, const std::vector<InkPoint> &samples, const QColor &color,
                                          double baseWidth, const QRectF &r) const
{
    if (samples.empty())
        return;
    const double base = std::max(1.0, baseWidth);
    // Half the width for a pressure: 0.225 of the base at 0 and 0.825 at 1. The exponent below 1
    // makes light pressure widen the line faster than heavy pressure.
    const auto half = [base](double p) { return (std::pow(std::clamp(p, 0.0, 1.0), 0.65) * 1.2 + 0.45) * base * 0.5; };
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    if (samples.size() == 1) {
        const double radius = std::max(1.0, half(samples.front().pressure));
        painter.drawEllipse(mapped(samples.front().p, r), radius, radius);
        return;
    }
    std::vector<QPointF> positions;
    positions.reserve(samples.size());
    for (const InkPoint &s : samples)
        positions.push_back(mapped(s.p, r));
    const std::vector<QPointF> S = smoothedSamples(positions, 5);
    const std::size_t M = S.size(), N = samples.size();
    std::vector<QPointF> left(M), right(M);
    std::vector<double> widths(M);
    for (std::size_t j = 0; j < M; ++j) {
        // Spreads the samples over the smoothed points to find a pressure for each. With 4 samples
        // and 12 points, j = 5 gives f = 15 / 11, about 1.36: sample 1 mixed with 36 percent of
        // sample 2.
        const double f = double(N - 1) * double(j) / double(std::max<std::size_t>(1, M - 1));
        const std::size_t i = std::min(N - 1, std::size_t(f));
        const double t = f - double(i);
        const double pressure = t * samples[std::min(N - 1, i + 1)].pressure + (1 - t) * samples[i].pressure;
        widths[j] = std::max(0.6, half(pressure));
        // The direction is taken across both neighbours; at the ends the point itself stands in
        // for the one that is lacking.
        const QPointF d = S[std::min(M - 1, j + 1)] - S[j == 0 ? 0 : j - 1];
        const double len = std::hypot(d.x(), d.y());
        // Points that coincide have no direction, and dividing by their length would fail, so a
        // fixed normal is used.
        const QPointF normal = len <= 0.0001 ? QPointF(0, 1) : QPointF(-d.y(), d.x()) / len;
        left[j] = S[j] + normal * widths[j];
        right[j] = S[j] - normal * widths[j];
    }
    QPainterPath outline(left.front());
    for (std::size_t j = 1; j < M; ++j)
        outline.lineTo(left[j]);
    // Walks back along the right edge so that the outline forms one ring. The decrement sits in
    // the test because an unsigned index cannot go below zero.
    for (std::size_t j = M; j-- > 0;)
        outline.lineTo(right[j]);
    outline.closeSubpath();
    // With the default odd-even rule, places where the stroke crosses itself could be left as
    // holes.
    outline.setFillRule(Qt::WindingFill);
    painter.drawPath(outline);
    painter.drawEllipse(S.front(), widths.front(), widths.front());
    painter.drawEllipse(S.back(), widths.back(), widths.back());
}

// Paints the last 12 points at most. The width follows this view's own stroke setting, also for a
// trail received from elsewhere.
void AnnotationOverlayView::drawLaserTrail(QPainter &painter, const std::vector<QPointF> &path, const QColor &color,
                                           double alpha, const QRectF &r) const
{
    if (path.size() < 2)
        return;
    QColor c = color;
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    const std::size_t first = path.size() > 12 ? path.size() - 12 : 0;
    QPainterPath line(mapped(path[first], r));
    for (std::size_t i = first + 1; i < path.size(); ++i)
        line.lineTo(mapped(path[i], r));
    painter.setPen(QPen(c, std::max(2.0, r.width() * strokeWidth), Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(line);
}

void AnnotationOverlayView::drawRemoteLaser(QPainter &painter, const QRectF &r) const
{
    if (!remoteLaser_)
        return;
    // An expired trail draws nothing; the next paint drops it.
    const double age = double(clock_.monotonicMs() - remoteLaser_->appearAtMs);
    if (age >= double(remoteLaser_->ageMs))
        return;
    // Fades linearly: 300 ms into an age of 1000 the alpha is 0.7. The return above also catches
    // an age limit of zero, so there is no division by it.
    drawLaserTrail(painter, remoteLaser_->path, remoteLaser_->color, 1 - age / double(remoteLaser_->ageMs), r);
}

void AnnotationOverlayView::drawPenHoverCursor(QPainter &painter, const QRectF &r) const
{
    if (!penInProximity_ || !penHoverPoint_ || currentTool == AnnotationTool::pointer)
        return;
    const QPointF c = window() ? mapFrom(window(), *penHoverPoint_) : *penHoverPoint_;
    // No ring over the bars around the picture, where the position would lie outside the
    // normalised range.
    if (!r.contains(c))
        return;
    const double d = std::max(2.4 * r.width() * strokeWidth, penCursorSize);
    const QRectF outer(c.x() - d / 2, c.y() - d / 2, d, d);
    painter.setBrush(Qt::NoBrush);
    // A dark ring with a light one inside it, so the cursor shows on both light and dark pictures.
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.55f), 1.5));
    painter.drawEllipse(outer);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.85f), 1.5));
    // Inset by the line width, so the two rings lie side by side and do not cover each other.
    painter.drawEllipse(outer.adjusted(1.5, 1.5, -1.5, -1.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.65f));
    painter.drawEllipse(c, 1.5, 1.5);
}
