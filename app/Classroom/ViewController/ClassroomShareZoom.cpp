/*
 * Places a received shared picture on the classroom stage and lets a participant zoom and pan it.
 * install() puts the receive view inside a stage widget and, for a participant only, adds an input
 * layer and a button bar. Taps, drags and pinches change one zoom state; when that state reports a
 * change, layoutSharedPicture() turns it into the view's frame, the contents rectangle and the
 * annotation transform, then refreshes the bar. Until install() has run, layout and bar updates
 * return without doing anything. The last placed picture rectangle is kept so the annotation probe
 * knows where to draw.
 */
#include "app/Classroom/ViewController/ClassroomShareZoom.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Classroom/ViewController/SharePictureInputView.h"
#include "app/RoomViews/Share/MeetingNativeShareStageView.h"
#include "app/Shared/FirstClickButton.h"
#include "app/Shared/PaintedText.h"
#include "app/Shared/Style/InClassTokens.h"
#include "platform/base/DebugLog.h"
#include "sdk/Annotation/ScreenAnnotation.h"
#include "sdk/ScreenShare/ShareReceiveView.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <chrono>

namespace {

// The button never takes keyboard focus, so a click on the bar leaves the focus where it was. The
// parent widget owns it.
QPushButton *zoomBarButton(const QString &title, const QString &tip, QWidget *parent)
{
    auto *button = new FirstClickButton(title, parent);
    button->setToolTip(tip);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// On: semibold in the accent teal; off: medium in white at 82 %.
void setHighlight(QPushButton *button, bool on)
{
    if (!button)
        return;
    QFont font = button->font();
    // The weight changes the text's width, which is why updateZoomBar() runs adjustSize() after it
    // has set the highlights.
    font.setPixelSize(13);
    font.setWeight(on ? QFont::DemiBold : QFont::Medium);
    button->setFont(font);
    // 209 of 255 is the 82 % white of the unlit state. HexArgb below keeps that alpha; name()
    // without it would give an opaque colour.
    const QColor colour = on ? InClassTokens::teal() : QColor(255, 255, 255, 209);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                         "padding: 2px 6px; }")
                              .arg(colour.name(QColor::HexArgb)));
    // The style sheet above does not select on this property: it only records the state on the
    // widget, where it can be read without parsing colours.
    button->setProperty("highlighted", on);
}

// A dark blue ground, a line at every tenth (the middle ones stronger) and the corners' and
// centre's positions written near them.
QImage testPattern(QSizeF source)
{
    // Half the source's width, kept within 320 to 1280, with the height scaled by the same ratio:
    // 2560 x 1440 gives 1280 x 720, and 3840 x 2160 also gives 1280 x 720 because 1920 is cut to
    // 1280. The height is at least 120. The width divides here, so the caller must not pass zero.
    const int width = std::clamp(int(source.width() / 2), 320, 1280);
    const int height = std::max(int(source.height() * width / source.width()), 120);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromRgbF(0.08f, 0.14f, 0.22f));
    QPainter p(&image);
    // Nine lines each way, at 10 % to 90 %; the picture's edges get none. For a width of 1280 the
    // stronger middle line, i = 5, lies at x = 640.
    for (int i = 1; i < 10; ++i) {
        const bool middle = i == 5;
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, middle ? 0.55f : 0.22f), middle ? 2 : 1));
        const double x = width * i / 10.0;
        const double y = height * i / 10.0;
        p.drawLine(QPointF(x, 0), QPointF(x, height));
        p.drawLine(QPointF(0, y), QPointF(width, y));
    }
    QFont font = p.font();
    // The text grows with the picture, 30 pixels at a height of 720, and stays at 12 or more: the
    // smallest height, 120, would otherwise give 5.
    font.setPixelSize(std::max(12, height / 24));
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    const QColor yellow(255, 204, 0);
    const QColor orange(255, 149, 0);
    const QRect inner = image.rect().adjusted(8, 6, -8, -6);
    const struct {
        const char *text;
        QColor colour;
        Qt::Alignment place;
    } labels[] = {
        {"左上 0%,0%", yellow, Qt::AlignLeft | Qt::AlignTop},
        {"右上 100%,0%", yellow, Qt::AlignRight | Qt::AlignTop},
        {"左下 0%,100%", orange, Qt::AlignLeft | Qt::AlignBottom},
        {"右下 100%,100%", orange, Qt::AlignRight | Qt::AlignBottom},
        {"中心 50%,50%", Qt::white, Qt::AlignCenter},
    };
    for (const auto &label : labels) {
        p.setPen(label.colour);
        PaintedText::draw(p, inner, int(label.place), QString::fromUtf8(label.text));
    }
    return image;
}

QString pointText(QPointF p)
{
    return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
}

QString rectText(const QRectF &r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Delivers a left-button event straight to the widget and returns once it has been handled, so a
// press, move and release sent in a row arrive in that order. `buttons` is the state after the
// event, hence none for a release. The timestamp is set by hand because a constructed event
// carries 0.
void sendMouse(QWidget &target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, target.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    const auto uptime = std::chrono::steady_clock::now().time_since_epoch();
    event.setTimestamp(quint64(std::chrono::duration_cast<std::chrono::milliseconds>(uptime).count()));
    QCoreApplication::sendEvent(&target, &event);
}

} // namespace

// Builds no widgets; install() does that. Both references are kept, so the controller and the
// stage must outlive this object.
ClassroomShareZoom::ClassroomShareZoom(ClassroomViewController &controller, ClassroomStage &stage)
    : controller_(controller)
    , stage_(stage)
{}

// May be called again: the stage and the bar are built once, while the receive view can be
// exchanged. For a host everything is built hidden and without zoom controls, so code further down
// has to allow for a null bar and input layer.
void ClassroomShareZoom::install(QWidget &receiveView, QWidget &stageBox)
{
    const bool host = controller_.session().role == Quorvane::Role::host;
    if (!shareStageView_) {
        shareStageView_ = new MeetingNativeShareStageView(&stageBox);
        shareStageView_->setObjectName(QStringLiteral("shareStageView"));
        shareStageView_->setStageChrome(std::nullopt, false, false);
        shareStageContainer_ = new QWidget;
        shareStageView_->installExternalContent(shareStageContainer_, false);
        shareStageView_->setGeometry(stageBox.rect());
        shareStageView_->setVisible(!host);
    }
    // The former view is only hidden, not deleted: it stays a child of the container, under its
    // successor.
    if (remoteScreenView_ && remoteScreenView_ != &receiveView)
        remoteScreenView_->hide();
    remoteScreenView_ = &receiveView;
    receiveView.setParent(shareStageContainer_);
    receiveView.setGeometry(stageBox.rect());
    // setParent() hides a widget, so the visibility has to be set after it.
    receiveView.setVisible(!host);
    if (host)
        return;
    buildPictureInputView();
    buildZoomBar(stageBox);
}

// The input layer is a child of the receive view and so belongs to one view only: with the same
// view it is kept, with another it is built anew on that one.
void ClassroomShareZoom::buildPictureInputView()
{
    if (pictureInputView_ && pictureInputView_->parent() == remoteScreenView_)
        return;
    delete pictureInputView_;
    pictureInputView_ = new SharePictureInputView(remoteScreenView_);
    pictureInputView_->setObjectName(QStringLiteral("sharePictureInputView"));
    pictureInputView_->setGeometry(remoteScreenView_->rect());
    // The receive view owns the input layer and can outlive this object, so the callbacks hold a
    // guarded pointer and do nothing once it is gone.
    QPointer<ClassroomShareZoom> self(this);
    pictureInputView_->onPan = [self](QPointF delta) {
        if (self)
            self->onPan(delta);
    };
    pictureInputView_->onMagnify = [self](double factor, QPointF point) {
        if (self && self->pictureInputView_)
            self->onMagnify(factor, point, *self->pictureInputView_);
    };
}

void ClassroomShareZoom::buildZoomBar(QWidget &stageBox)
{
    if (zoomBar_)
        return;
    zoomBar_ = new QWidget(&stageBox);
    zoomBar_->setObjectName(QStringLiteral("shareZoomBar"));
    zoomBar_->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one widget, so the dark ground and the border do not spread to the
    // buttons and the label inside it.
    zoomBar_->setStyleSheet(QStringLiteral("QWidget#shareZoomBar { background: rgba(0, 0, 0, 158); border-radius: "
                                           "9px; border: 1px solid rgba(255, 255, 255, 56); }"));
    zoomBar_->setToolTip(QStringLiteral("投屏画面大小:适应 / 铺满 / 1:1;在画面上按住拖动可平移,双指捏合可缩放"));
    auto *row = new QHBoxLayout(zoomBar_);
    row->setContentsMargins(6, 3, 6, 3);
    row->setSpacing(4);
    fitButton_ = zoomBarButton(QStringLiteral("适应"), QStringLiteral("整幅可见(比例不一致时留黑边)"), zoomBar_);
    fillButton_ =
        zoomBarButton(QStringLiteral("铺满"), QStringLiteral("填满窗口(超出的部分裁掉,课件边缘可能被切)"), zoomBar_);
    actualButton_ = zoomBarButton(QStringLiteral("1:1"),
                                  QStringLiteral("1 个源像素 = 1 点:不做额外重采样,字最清楚(要拖动看)"), zoomBar_);
    zoomOutButton_ = zoomBarButton(QStringLiteral("\u2212"), QStringLiteral("缩小(也可在画面上双指捏合)"), zoomBar_);
    zoomInButton_ = zoomBarButton(QStringLiteral("+"), QStringLiteral("放大(也可在画面上双指捏合)"), zoomBar_);
    auto *separator = new QWidget(zoomBar_);
    separator->setFixedSize(1, 16);
    separator->setAttribute(Qt::WA_StyledBackground);
    separator->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 56);"));
    percentLabel_ = new QLabel(QStringLiteral("100%"), zoomBar_);
    percentLabel_->setAlignment(Qt::AlignCenter);
    // A fixed width and fixed-pitch digits keep the bar from changing size when the percentage
    // goes from, say, 90% to 110%.
    percentLabel_->setFixedWidth(44);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPixelSize(13);
    digits.setWeight(QFont::Medium);
    percentLabel_->setFont(digits);
    percentLabel_->setStyleSheet(QStringLiteral("color: rgb(235, 235, 235);"));
    for (QPushButton *button : {fitButton_, fillButton_, actualButton_, zoomOutButton_, zoomInButton_})
        setHighlight(button, false);
    row->addWidget(fitButton_, 0, Qt::AlignVCenter);
    row->addWidget(fillButton_, 0, Qt::AlignVCenter);
    row->addWidget(actualButton_, 0, Qt::AlignVCenter);
    row->addWidget(separator, 0, Qt::AlignVCenter);
    row->addWidget(zoomOutButton_, 0, Qt::AlignVCenter);
    row->addWidget(percentLabel_, 0, Qt::AlignVCenter);
    row->addWidget(zoomInButton_, 0, Qt::AlignVCenter);
    connect(fitButton_, &QPushButton::clicked, this, &ClassroomShareZoom::onFitTapped);
    connect(fillButton_, &QPushButton::clicked, this, &ClassroomShareZoom::onFillTapped);
    connect(actualButton_, &QPushButton::clicked, this, &ClassroomShareZoom::onActualTapped);
    connect(zoomOutButton_, &QPushButton::clicked, this, &ClassroomShareZoom::onZoomOutTapped);
    connect(zoomInButton_, &QPushButton::clicked, this, &ClassroomShareZoom::onZoomInTapped);
    // Sized and put in the stage's top left corner while hidden; updateZoomBar() decides when it
    // shows.
    zoomBar_->adjustSize();
    zoomBar_->move(8, 8);
    zoomBar_->hide();
}

// The two roles read different flags: a host's screenSharing is also set by its own outgoing
// share, so it cannot tell that a remote picture is on the stage.
bool ClassroomShareZoom::shareShown() const
{
    const ClassroomSession &s = controller_.session();
    return s.role == Quorvane::Role::participant ? s.screenSharing : s.hostRemoteShareDisplayed;
}

QRectF ClassroomShareZoom::area() const
{
    // The classroom stage has no side-by-side tiles: the picture gets the stage's bounds.
    return SharePictureZoom::area(QRectF(stage_.stageBox().rect()));
}

// Applies the zoom state to the widgets. Call it after any change to the state, the stage's size
// or the annotating flag, as nothing here watches them. Without a receive view, or after that view
// was destroyed, it does nothing, not even for the bar.
void ClassroomShareZoom::layoutSharedPicture()
{
    if (!remoteScreenView_)
        return;
    // Hidden while annotating, so that a drag then does not pan the picture.
    if (pictureInputView_)
        pictureInputView_->setVisible(!controller_.session().annotating);
    const QRectF a = area();
    if (shareStageView_)
        shareStageView_->setGeometry(stage_.stageBox().rect());
    // isVisibleTo() asks whether the view would show if the stage did, so the layout also works
    // while the window itself is hidden. A hidden view or no share gives no placement.
    const auto placed =
        shareShown() && remoteScreenView_->isVisibleTo(&stage_.stageBox()) ? zoom_.layout(a) : std::nullopt;
    // With no placement the view keeps its old geometry and only the remembered rectangle is
    // emptied, which makes the annotation probe skip.
    if (placed) {
        remoteScreenView_->setGeometry(placed->viewFrame.toRect());
        if (auto *receive = qobject_cast<Quorvane::ShareReceiveView *>(remoteScreenView_.data()))
            receive->setContentsRect(placed->contentsRect);
        if (annotation_)
            annotation_->setViewTransform(placed->zoom, placed->pan);
        lastPictureRect_ = placed->pictureRect;
    } else {
        lastPictureRect_ = QRectF();
    }
    // Done after the view got its new frame, since the layer has to cover exactly that.
    if (pictureInputView_)
        pictureInputView_->setGeometry(remoteScreenView_->rect());
    updateZoomBar();
}

// Shows the bar only to a participant whose picture can be laid out at this moment; the zoom state
// is asked for a layout just to learn that. The host has no bar and returns at once.
void ClassroomShareZoom::updateZoomBar()
{
    if (!zoomBar_)
        return;
    const ClassroomSession &s = controller_.session();
    const QRectF a = area();
    const bool shown = s.role == Quorvane::Role::participant && s.screenSharing && remoteScreenView_ &&
                       remoteScreenView_->isVisibleTo(&stage_.stageBox()) && zoom_.layout(a);
    zoomBar_->setVisible(shown);
    if (!shown)
        return;
    percentLabel_->setText(zoom_.percentText(a));
    setHighlight(fitButton_, zoom_.mode == SharePictureMode::fit);
    setHighlight(fillButton_, zoom_.mode == SharePictureMode::fill);
    // Fit and fill are told by the mode, 1:1 by the scale that results in this area, so 1:1 also
    // lights when zooming happens to reach it.
    setHighlight(actualButton_, zoom_.isActualSize(a));
    zoomBar_->adjustSize();
    zoomBar_->raise();
}

// Called only after the state really changed. The percentages are cut, not rounded: a factor of
// 1.256 is logged as 125%.
void ClassroomShareZoom::zoomed(double before)
{
    quorvaneDebugLog(QStringLiteral("share: 放大 %1% → %2%").arg(qint64(before * 100)).arg(qint64(zoom_.zoom * 100)));
    layoutSharedPicture();
}

void ClassroomShareZoom::onFitTapped()
{
    zoom_.fit();
    layoutSharedPicture();
    controller_.showToast(QStringLiteral("画面:适应(整幅可见)"));
}

void ClassroomShareZoom::onFillTapped()
{
    zoom_.fill();
    layoutSharedPicture();
    controller_.showToast(QStringLiteral("画面:铺满(超出的部分裁掉)"));
}

// The answer has three cases: none means 1:1 cannot be worked out and nothing happens, not even a
// toast; false means the scale was already there; true means it changed and has to be laid out.
// `before` is read first because actualSize() alters the state.
void ClassroomShareZoom::onActualTapped()
{
    const QRectF a = area();
    const double before = zoom_.multiplier(a.size());
    const auto changed = zoom_.actualSize(a);
    if (!changed)
        return;
    // Already at one source pixel per point nothing changes, yet the choice is confirmed.
    if (*changed)
        zoomed(before);
    controller_.showToast(QStringLiteral("画面:1:1(1 源像素 = 1 点)"));
}

// The old multiplier is read before the step changes it. When zoomIn() reports no change, nothing
// is laid out or logged.
void ClassroomShareZoom::onZoomInTapped()
{
    const QRectF a = area();
    const double before = zoom_.multiplier(a.size());
    if (zoom_.zoomIn(a))
        zoomed(before);
}

void ClassroomShareZoom::onZoomOutTapped()
{
    const QRectF a = area();
    const double before = zoom_.multiplier(a.size());
    if (zoom_.zoomOut(a))
        zoomed(before);
}

// Laid out only if the picture moved. Unlike a zoom step this is not logged, as one drag sends
// many of them.
void ClassroomShareZoom::onPan(QPointF delta)
{
    if (zoom_.panBy(delta, area()))
        layoutSharedPicture();
}

void ClassroomShareZoom::onMagnify(double factor, QPointF point, QWidget &source)
{
    // The zoom state reckons in the stage box's coordinates, the same as area(), while the pinch
    // arrives in the source widget's. mapTo() needs the stage box to be an ancestor of `source`.
    const QPointF inStage = source.mapTo(&stage_.stageBox(), point);
    const QRectF a = area();
    const double before = zoom_.multiplier(a.size());
    if (zoom_.pinch(factor, inStage, a))
        zoomed(before);
}

void ClassroomShareZoom::installShareTestPattern()
{
    auto *receive = qobject_cast<Quorvane::ShareReceiveView *>(remoteScreenView_.data());
    if (!receive)
        return;
    // Without a known picture size the default stands in, which also keeps testPattern() from
    // dividing by a zero width.
    const QSizeF source = zoom_.pixelSize.width() > 0 ? zoom_.pixelSize : QSizeF(2560, 1440);
    receive->setPicture(testPattern(source));
}

// Draws one synthetic dot at the centre of the last placed picture and logs where it should land.
// Whatever the zoom or pan, the centre of the picture rectangle should map to (0.5, 0.5), so a
// different result shows a mapping error. It needs an earlier layout that placed a picture.
void ClassroomShareZoom::runAnnotationMappingProbe(QWidget *overlay)
{
    QWidget *view = controller_.view();
    if (!overlay || !view || lastPictureRect_.isEmpty()) {
        quorvaneDebugLog(QStringLiteral("annotProbe 跳过:覆盖层/画面矩形缺失"));
        return;
    }
    if (annotation_) {
        // Both settings stay as they are set here after the probe. Without an annotation service
        // the mouse events are still sent.
        annotation_->setAllowRemoteEdit(true);
        annotation_->setTool(Quorvane::AnnotationTool::pen);
    }
    const QPointF inView = stage_.stageBox().mapTo(view, lastPictureRect_.center());
    // Through the screen: the overlay need not lie inside the classroom view (a host's is a window
    // of its own), and mapping between widgets of two hierarchies is undefined.
    const QPointF point = overlay->mapFromGlobal(view->mapToGlobal(inView));
    quorvaneDebugLog(QStringLiteral("annotProbe overlay frame=") + rectText(overlay->geometry()) +
                     QStringLiteral(" bounds=") + rectText(overlay->rect()) + QStringLiteral(" 期望覆盖层坐标=") +
                     pointText(point));
    sendMouse(*overlay, QEvent::MouseButtonPress, point, Qt::LeftButton);
    sendMouse(*overlay, QEvent::MouseMove, point, Qt::LeftButton);
    sendMouse(*overlay, QEvent::MouseButtonRelease, point, Qt::NoButton);
    const auto *receive = qobject_cast<Quorvane::ShareReceiveView *>(remoteScreenView_.data());
    quorvaneDebugLog(QStringLiteral("annotProbe 落笔点=") + pointText(point) + QStringLiteral(" 画面矩形=") +
                     rectText(lastPictureRect_) + QStringLiteral(" contentsRect=") +
                     rectText(receive ? receive->contentsRect() : QRectF(0, 0, 1, 1)) +
                     QStringLiteral(" → 期望归一化 (0.500, 0.500)"));
}
