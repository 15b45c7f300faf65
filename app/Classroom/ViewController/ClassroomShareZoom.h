#pragma once

#include "app/Classroom/ViewController/SharePictureZoom.h"

#include <QObject>
#include <QPointer>
#include <QRectF>

class ClassroomStage;
class ClassroomViewController;
class MeetingNativeShareStageView;
class QLabel;
class QPushButton;
class QWidget;
class SharePictureInputView;

namespace Quorvane {
class ScreenAnnotation;
}

// The received shared picture on the classroom stage: the chrome-less share stage around the
// share service's receive view, a participant's zoom bar and pan and pinch input, and the
// placing of the picture (its frame, its contents rectangle and the annotation transform).
class ClassroomShareZoom final : public QObject {
    Q_OBJECT
public:
    ClassroomShareZoom(ClassroomViewController &controller, ClassroomStage &stage);

    // Builds the share stage around `receiveView` once (a second view replaces the first), and
    // for a participant the zoom bar and the picture's input view.
    void install(QWidget &receiveView, QWidget &stageBox);
    // Strokes follow the picture's zoom and pan; none detaches.
    void setAnnotationService(Quorvane::ScreenAnnotation *service) { annotation_ = service; }

    QWidget *remoteScreenView() const { return remoteScreenView_; }
    MeetingNativeShareStageView *shareStageView() const { return shareStageView_; }
    SharePictureInputView *pictureInputView() const { return pictureInputView_; }
    QWidget *zoomBar() const { return zoomBar_; }
    QLabel *percentLabel() const { return percentLabel_; }
    QPushButton *fitButton() const { return fitButton_; }
    QPushButton *fillButton() const { return fillButton_; }
    QPushButton *actualButton() const { return actualButton_; }
    QPushButton *zoomOutButton() const { return zoomOutButton_; }
    QPushButton *zoomInButton() const { return zoomInButton_; }

    SharePictureZoom &state() { return zoom_; }
    const SharePictureZoom &state() const { return zoom_; }
    QRectF lastPictureRect() const { return lastPictureRect_; }
    QRectF area() const;

    // The picture's frame, contents rectangle and annotation transform from the zoom state, then
    // the bar.
    void layoutSharedPicture();
    void updateZoomBar();

    // The bar's and the input views' actions.
    void onFitTapped();
    void onFillTapped();
    void onActualTapped();
    void onZoomInTapped();
    void onZoomOutTapped();
    void onPan(QPointF delta);
    // A pinch by `factor` at `point` in `source`'s coordinates.
    void onMagnify(double factor, QPointF point, QWidget &source);

    // For snapshots: a grid with labelled corners and centre as the received picture, sized from
    // the picture's pixel size (else 2560 x 1440).
    void installShareTestPattern();
    // For snapshots: with pen drawing allowed, a synthetic stroke at the picture's centre on
    // `overlay` (the annotation overlay over the stage) and the points it should land on, logged.
    void runAnnotationMappingProbe(QWidget *overlay);

private:
    void buildZoomBar(QWidget &stageBox);
    void buildPictureInputView();
    bool shareShown() const;
    // A zoom change from the multiplier `before`: logged, then laid out.
    void zoomed(double before);

    ClassroomViewController &controller_;
    ClassroomStage &stage_;
    SharePictureZoom zoom_;
    QPointer<QWidget> remoteScreenView_;
    MeetingNativeShareStageView *shareStageView_ = nullptr;
    QWidget *shareStageContainer_ = nullptr;
    SharePictureInputView *pictureInputView_ = nullptr;
    QWidget *zoomBar_ = nullptr;
    QLabel *percentLabel_ = nullptr;
    QPushButton *fitButton_ = nullptr;
    QPushButton *fillButton_ = nullptr;
    QPushButton *actualButton_ = nullptr;
    QPushButton *zoomOutButton_ = nullptr;
    QPushButton *zoomInButton_ = nullptr;
    Quorvane::ScreenAnnotation *annotation_ = nullptr;
    QRectF lastPictureRect_;
};
