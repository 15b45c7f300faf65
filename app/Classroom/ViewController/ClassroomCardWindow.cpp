/*
 * Shows a card centred on a dimmed backdrop in a floating window, and takes it away again.
 * Presenting prepares the backdrop, undoes the hidden, click-through state, and then shows and
 * centres the card; ordering out makes the window ignore the mouse again and hides it. Card and
 * backdrop each keep a resting opacity beside painted values that the entrance animates, and the
 * two are multiplied when drawing. Where the window cannot be see-through, a grab of the screen
 * beneath it stands in for transparency, so it must be taken before the window is shown.
 */
#include "app/Classroom/ViewController/ClassroomCardWindow.h"

#include "platform/capture/OwnDrawing.h"
#include "platform/capture/ScreenCapturer.h"
#include "platform/window/WindowAlpha.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

constexpr int kEntranceMs = 220;
// The card grows from this share of its size to full size, so one 400 wide starts at 368.
constexpr qreal kEntranceScale = 0.92;

} // namespace

void ClassroomCardEffect::setOpacity(qreal opacity)
{
    opacity_ = opacity;
    update();
}

void ClassroomCardEffect::setPaintedOpacity(qreal opacity)
{
    paintedOpacity_ = opacity;
    update();
}

void ClassroomCardEffect::setPaintedScale(qreal scale)
{
    paintedScale_ = scale;
    update();
}

// Draws the card's rendered picture with both opacities and the scale applied, leaving the
// widget's geometry and layout alone during the entrance.
void ClassroomCardEffect::draw(QPainter *painter)
{
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    const QRectF bounds = boundingRect();
    painter->save();
    painter->setOpacity(painter->opacity() * opacity_ * paintedOpacity_);
    // Moving the centre to the origin before scaling makes the card grow evenly about its middle.
    // With the centre at x 200 and a scale of 0.92, the left edge at 0 is drawn at 16.
    painter->translate(bounds.center());
    painter->scale(paintedScale_, paintedScale_);
    painter->translate(-bounds.center());
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

void ClassroomCardBackdrop::setOpacity(qreal opacity)
{
    opacity_ = opacity;
    update();
}

void ClassroomCardBackdrop::setPaintedOpacity(qreal opacity)
{
    paintedOpacity_ = opacity;
    update();
}

// A null image is allowed: painting then skips the picture and leaves only the dim.
void ClassroomCardBackdrop::setBelow(const QImage &below)
{
    below_ = below;
    update();
}

void ClassroomCardBackdrop::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!below_.isNull())
        painter.drawImage(rect(), below_);
    // See-through, the dim replaces what lies below; opaque, it darkens the window's base colour.
    if (window()->testAttribute(Qt::WA_TranslucentBackground))
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Both opacities scale the dim: at rest they are 1 and the black has alpha 0.45, and halfway
    // through a fade it has 0.225.
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.45 * opacity_ * paintedOpacity_));
}

ClassroomCardWindow::ClassroomCardWindow(QSize contentSize, int cardWidth, QWidget *parent)
    : ShareFloatingPanel(parent)
    , backdrop_(new ClassroomCardBackdrop(this))
    , card_(new QWidget(backdrop_))
    , cardEffect_(new ClassroomCardEffect(card_))
    , column_(new QVBoxLayout(card_))
{
    resize(contentSize);
    // Without a compositor the clear backdrop is painted in this dim colour.
    makeShareFloatingWindow(*this, {.level = kLevel, .leftOutOfCapture = true, .ignoresMouse = false},
                            QColor(18, 24, 30));
    // The window starts out deaf to the mouse and stays so until presentAt.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    card_->setObjectName(QStringLiteral("classroomCard"));
    card_->setAttribute(Qt::WA_StyledBackground, true);
    // The selector names the card itself, so the background and rounded corners do not spread to
    // the labels and buttons inside it.
    card_->setStyleSheet(QStringLiteral("#classroomCard { background: %1; border-radius: 12px; }")
                             .arg(cardColour().name(QColor::HexArgb)));
    card_->setFixedWidth(cardWidth);
    card_->setGraphicsEffect(cardEffect_);
    column_->setContentsMargins(20, 20, 20, 18);
    column_->setSpacing(0);
}

ClassroomCardWindow::~ClassroomCardWindow() = default;

QColor ClassroomCardWindow::cardColour()
{
    return QColor::fromRgbF(0.09f, 0.14f, 0.19f, 1);
}

QColor ClassroomCardWindow::dangerColour()
{
    return QColor::fromRgbF(0.95f, 0.33f, 0.38f, 1);
}

QColor ClassroomCardWindow::neutralColour()
{
    return QColor::fromRgbF(0.24f, 0.24f, 0.24f, 1);
}

// Builds a label that has no parent yet; adding it to the card's layout gives it one. Plain text
// format keeps markup in a name or message from being interpreted. The wrap width counts only when
// wrapping is on.
QLabel *ClassroomCardWindow::label(const QString &text, int pixelSize, QFont::Weight weight, const QColor &color,
                                   bool wraps, int wrapWidth)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setWordWrap(wraps);
    if (wraps)
        label->setMaximumWidth(wrapWidth);
    return label;
}

// The button never takes keyboard focus and is never the default, so key presses stay with the
// window, whose handler decides what Escape and Return do. Like the labels, it is created without
// a parent.
FirstClickButton *ClassroomCardWindow::button(const QString &title, const QColor &background, int minimumWidth)
{
    auto *button = new FirstClickButton(title);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumWidth(minimumWidth);
    button->setFixedHeight(34);
    QFont font = QApplication::font();
    font.setPixelSize(15);
    font.setWeight(QFont::Medium);
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: "
                                         "8px; padding: 0 14px; } QPushButton:disabled { color: rgba(255,255,255,0.4); "
                                         "}")
                              .arg(background.name(QColor::HexArgb)));
    return button;
}

void ClassroomCardWindow::presentAt(const QRect &frame)
{
    setGeometry(frame);
    // Nothing shows through an opaque window: it shows what lay under it, dimmed. The capture
    // leaves this window out, so a card shown again takes the screen without its last face.
    if (!testAttribute(Qt::WA_TranslucentBackground)) {
        paintWindowsBelowNow(frame);
        // The capturer is created at the first opaque presentation and kept for later ones.
        if (!capturer_)
            capturer_ = qv::capture::ScreenCapturer::create();
        const qreal scale = screen() ? screen()->devicePixelRatio() : 1;
        qv::capture::ContentFilter filter;
        // The grab area is in device pixels while the frame is in logical ones. At a ratio of 2, a
        // 400 by 300 frame at (100, 50) becomes 800 by 600 at (200, 100).
        filter.area = QRect((QPointF(frame.topLeft()) * scale).toPoint(), (QSizeF(frame.size()) * scale).toSize());
        const auto picture = capturer_->grab(filter, filter.area.size(), false);
        // A failed grab clears the old picture, so a card shown again never has a stale screen
        // behind it.
        backdrop_->setBelow(picture ? picture->toImage() : QImage());
    }
    // A share orders the window in at alpha 0 and click-through; presenting undoes both.
    if (QWindow *window = windowHandle()) {
        qv::window::setWindowAlpha(*window, 1);
        window->setFlag(Qt::WindowTransparentForInput, false);
    } else {
        setWindowOpacity(1);
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    acceptsMouse_ = true;
    backdrop_->setOpacity(1);
    cardEffect_->setOpacity(1);
    show();
    raise();
    activateWindow();
    // Centring is asked for explicitly because a frame of the same size as before brings no resize
    // event, though the card's content may have changed.
    centreCard();
}

void ClassroomCardWindow::paintWindowsBelowNow(const QRect &frame)
{
    // A card often comes with the change that brought it (the last student's leave empties the
    // roster and the stage in the same turn): the windows under it paint that change now, not on
    // the next turn, and the server has it before the grab.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // repaint draws at once, where update would wait for the event loop. Windows that are hidden,
    // minimised or outside the frame cannot appear in the grab and are skipped.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top != this && top->isVisible() && !top->isMinimized() && top->frameGeometry().intersects(frame))
            top->repaint();
    qv::capture::waitForOwnDrawing();
}

void ClassroomCardWindow::orderOut()
{
    acceptsMouse_ = false;
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    hide();
}

// Prepares one entrance animation and hands its ownership to animations_ under the key. An empty
// key leaves that part out. The end is 1 for fades and scale alike, the value at which the painted
// factor changes nothing.
void ClassroomCardWindow::addAnimation(const QString &key, QObject *target, const QByteArray &property, qreal from)
{
    if (key.isEmpty())
        return;
    auto animation = std::make_unique<QPropertyAnimation>(target, property);
    animation->setStartValue(from);
    animation->setEndValue(1.0);
    animation->setDuration(kEntranceMs);
    // Fast at first and slow at the end: after 110 of the 220 ms, seven eighths of the way is
    // done, so the scale has gone from 0.92 to 0.99.
    animation->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<ClassroomCardWindow> guard(this);
    QObject::connect(animation.get(), &QAbstractAnimation::finished, this, [guard, key] {
        // Not inside the animation's own signal.
        QTimer::singleShot(0, guard, [guard, key] {
            if (guard)
                guard->animations_.remove(key);
        });
    });
    animations_.add(key, std::move(animation));
}

void ClassroomCardWindow::playEntrance(const QString &cardFadeKey, const QString &cardScaleKey,
                                       const QString &backdropFadeKey)
{
    // The property names are looked up as text at run time, so renaming a property means changing
    // it here too.
    addAnimation(cardFadeKey, cardEffect_, "paintedOpacity", 0);
    addAnimation(cardScaleKey, cardEffect_, "paintedScale", kEntranceScale);
    addAnimation(backdropFadeKey, backdrop_, "paintedOpacity", 0);
}

void ClassroomCardWindow::centreCard()
{
    backdrop_->setGeometry(rect());
    card_->adjustSize();
    // Wrapped labels make the height depend on the fixed width, so that height is used when the
    // layout gives one; otherwise the size hint decides. A 360 by 200 card in an 800 by 600 window
    // lands at (220, 200).
    const QSize size(card_->width(), card_->heightForWidth(card_->width()) > 0 ? card_->heightForWidth(card_->width())
                                                                               : card_->sizeHint().height());
    card_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void ClassroomCardWindow::keyPressEvent(QKeyEvent *event)
{
    // Plain Escape clicks the escape button only while it is visible and enabled, but is used up
    // either way. With a modifier held, it goes to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (escapeButton_ && escapeButton_->isEnabled() && escapeButton_->isVisible())
            escapeButton_->click();
        event->accept();
        return;
    }
    // Return and Enter press no button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    ShareFloatingPanel::keyPressEvent(event);
}

// With a handler set, a close request does not close the window itself: the event is refused and
// the handler decides what happens. Without one, the base class treats it as usual.
void ClassroomCardWindow::closeEvent(QCloseEvent *event)
{
    if (!onPerformClose)
        return ShareFloatingPanel::closeEvent(event);
    event->ignore();
    onPerformClose();
}

void ClassroomCardWindow::resizeEvent(QResizeEvent *event)
{
    ShareFloatingPanel::resizeEvent(event);
    centreCard();
}
