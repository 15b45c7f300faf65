#pragma once

#include "platform/base/Clock.h"
#include "platform/base/Scheduler.h"
#include "sdk/Annotation/AnnotationObject.h"
#include "sdk/Annotation/AnnotationTool.h"

#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QMouseEvent;
class QPainter;
class QTabletEvent;

// The transparent drawing surface over the shared picture. Turns mouse, tablet and keyboard input
// into annotation objects and live signals for its owner, and paints the canvas it is given.
// Everything it produces is normalised to the picture (see AnnotationObject.h). Main thread only;
// its input watchdog and the remote laser's fade run on the Scheduler, on the Clock's monotonic time.
class AnnotationOverlayView : public QWidget {
    Q_OBJECT
public:
    // One pen sample: normalised position and pressure 0...1.
    struct InkPoint {
        QPointF p;
        double pressure = 1;
    };
    // The received laser trail; one at a time.
    struct RemoteLaser {
        std::vector<QPointF> path;
        QColor color;
        // Monotonic clock, ms, when it arrived.
        std::int64_t appearAtMs = 0;
        std::int64_t ageMs = 0;
    };

    explicit AnnotationOverlayView(QWidget *parent = nullptr, qv::Clock &clock = qv::SystemClock::shared(),
                                   qv::Scheduler &scheduler = qv::QtScheduler::shared());
    ~AnnotationOverlayView() override;

    // Written by the owner, who asks for a redraw (update()) afterwards.
    std::vector<AnnotationObject> objects;
    bool canEdit = true;
    Quorvane::AnnotationTool currentTool = Quorvane::AnnotationTool::pointer;
    QColor strokeColor = Qt::red;
    double strokeWidth = 0.01;
    std::int64_t videoWidth = 0;
    std::int64_t videoHeight = 0;
    double viewZoom = 1;
    // Top-left pan of the picture, view points.
    QPointF viewPan;

    // Source of new object ids and the owner's callbacks; a missing one means the signal goes nowhere.
    std::function<QString()> idProvider;
    std::function<void(const AnnotationObject &)> onStrokeCompleted;
    std::function<void(const QString &strokeId)> onPenStrokeBegan;
    std::function<void(const QString &strokeId, const std::vector<QPointF> &points)> onPenInk;
    std::function<void()> onPenStrokeEnded;
    std::function<void(const AnnotationObject &)> onShapeCompleted;
    std::function<void(const AnnotationObject &)> onTextCompleted;
    std::function<void(const QString &id)> onErase;
    std::function<void(const AnnotationObject &)> onSelectMove;
    std::function<void(const std::vector<QPointF> &points, const QColor &color, std::int64_t ageMs)> onLaser;
    std::function<void(bool inProximity, bool sideButton)> onPenStateChanged;

    // Id of the object selected with the select tool.
    const std::optional<QString> &selectedId() const { return selectedId_; }
    // The open text field, if any.
    QLineEdit *textField() const { return textField_; }
    // Removes an open text field without committing it.
    void dismissTextField();
    // Shows a received laser trail, fading out over `ageMs`.
    void showRemoteLaser(const std::vector<QPointF> &path, const QColor &color, std::int64_t ageMs);
    bool hasRemoteLaser() const { return remoteLaser_.has_value(); }

    // The picture, fitted into the view, zoomed about its centre and panned; the whole view until
    // both the view and the picture have a size.
    QRectF displayRect() const;
    // A view point in normalised picture coordinates; absent outside the picture.
    std::optional<QPointF> toNorm(QPointF viewPoint) const;
    // Id of the topmost object at a normalised point.
    std::optional<QString> hitTestObject(QPointF n) const;
    static AnnotationObject movedObject(const AnnotationObject &object, double dx, double dy);
    static std::vector<QPointF> smoothedSamples(const std::vector<QPointF> &points, int subdivisions);
    std::optional<QRectF> boundingBox(const AnnotationObject &object, const QRectF &r) const;
    // Where the view paints now (view coordinates), for a window shaped to what it draws: with
    // solid edges exactly the pixels it paints, else a little around them for the antialiased
    // edges, in pieces that follow slanted strokes.
    QRegion drawnRegion() const;
    // For a window that nothing shows through (no compositing manager): every pixel a mark
    // reaches is painted opaque in the mark's colour, so no edge blends with the window's own
    // background.
    void setSolidEdges(bool solid);
    bool solidEdges() const { return solidEdges_; }

    // Tuning of the input rules: seconds, points.
    static constexpr double tabletDedupWindow = 0.4;
    static constexpr double tabletOtherToolDedupWindow = 0.06;
    static constexpr double tabletDedupDistance = 3;
    static constexpr double minSpacingPx = 2.4;
    static constexpr double penPressureStart = 0.015;
    static constexpr double penPressureEnd = 0.008;
    static constexpr double penReleaseGrace = 0.12;
    static constexpr double penCursorSize = 30;
    static constexpr std::int64_t laserAgeMs = 1200;
    static constexpr std::int64_t inputWatchdogMs = 4000;
    static constexpr std::int64_t fadeStepMs = 50;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;
    // Proximity reaches only the application object.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    double nowSeconds() const;
    QPointF clampedNorm(QPointF viewPoint) const;
    double normDistancePx(QPointF a, QPointF b) const;
    bool gestureInProgress() const;

    void onPenDown(QPointF p, double pressure, bool isPen);
    void onPenDrag(QPointF p, double pressure);
    void onPenUp();
    void fillGap(QPointF n, double pressure);
    void appendInk(QPointF n, double pressure);
    void firePenInk();
    void logStrokeSummary() const;
    void armInputWatchdog();
    void cancelInputWatchdog();

    void showTextField(QPointF n);
    void commitText();
    void removeTextField();

    bool isTabletMouseEvent(const QMouseEvent *event) const;
    double pressureOf(const QMouseEvent *event) const;
    bool shouldSkipMouseChannel(const QMouseEvent *event) const;
    void noteTabletEvent(QPointF viewPoint, std::optional<std::uint64_t> deviceId);
    bool isPenTouching(const QTabletEvent *event, bool alreadyDrawing);
    void tabletPoint(QTabletEvent *event);
    void tabletProximity(bool entering, bool lowerSideButton);

    void drawObject(QPainter &painter, const AnnotationObject &object, const QRectF &r) const;
    void drawShape(QPainter &painter, const AnnotationShape &shape, double width, const QRectF &r) const;
    QRegion shapeRegion(const AnnotationShape &shape, double width, const QRectF &r) const;
    // The pixels of `box` (view coordinates) that drawing `object` touches, and a pixel beside them.
    QRegion paintedRegion(const AnnotationObject &object, const QRect &box, const QRectF &r) const;
    void drawInkStroke(QPainter &painter, const std::vector<InkPoint> &samples, const QColor &color, double baseWidth,
                       const QRectF &r) const;
    void drawLaserTrail(QPainter &painter, const std::vector<QPointF> &path, const QColor &color, double alpha,
                        const QRectF &r) const;
    void drawRemoteLaser(QPainter &painter, const QRectF &r) const;
    // Every mark, in drawing order.
    void paintMarks(QPainter &painter) const;
    QRegion coarseRegion() const;
    // The marks with solid edges, as an image placed at `origin`; null when nothing is drawn.
    QImage solidMarks(QPoint &origin) const;
    void drawPenHoverCursor(QPainter &painter, const QRectF &r) const;
    void fadeInvalidate();

    qv::Clock &clock_;
    qv::Scheduler &scheduler_;

    bool solidEdges_ = false;
    bool drawingPen_ = false;
    std::optional<QString> draftPenId_;
    bool penStrokeActive_ = false;
    std::vector<InkPoint> inProgressPts_;
    std::optional<QPointF> lastInkPoint_;
    bool drawingStrokeIsPen_ = false;
    std::optional<QPointF> shapeAnchor_, shapeEnd_;
    bool drawingShape_ = false;
    bool penInProximity_ = false;
    bool penEraserActive_ = false;
    // Window coordinates.
    std::optional<QPointF> penHoverPoint_;
    double lastTabletEventAt_ = 0;
    // View coordinates.
    QPointF lastTabletWindowPoint_;
    std::optional<std::uint64_t> penDeviceId_;
    std::optional<std::uint64_t> lastTabletDeviceId_;
    std::optional<QString> selectedId_;
    std::optional<QPointF> selectAnchor_;
    std::optional<AnnotationObject> selectStart_;
    bool moving_ = false;
    std::optional<AnnotationObject> previewMove_;
    bool laserActive_ = false;
    std::vector<QPointF> laserPath_;
    std::optional<RemoteLaser> remoteLaser_;
    QPointer<QLineEdit> textField_;
    std::optional<QPointF> textAnchor_;
    double lastPenTouchAt_ = 0;
    qv::TimerHandle inputWatchdog_;

    friend class AnnotationOverlayProbe;
};
