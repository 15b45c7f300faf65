#pragma once

#include "app/Shared/AnimationRegistry.h"
#include "app/Shared/FirstClickButton.h"
#include "app/Shared/ShareFloatingPanel.h"

#include <QGraphicsEffect>
#include <QPointer>

#include <functional>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace qv::capture {
class ScreenCapturer;
}

// A card's opacity and scale (about its centre) as painted, over what it holds. The entrance
// animates the painted values only; `opacity` is the card's own, which the visibility checks read.
class ClassroomCardEffect final : public QGraphicsEffect {
    Q_OBJECT
    Q_PROPERTY(qreal paintedOpacity READ paintedOpacity WRITE setPaintedOpacity)
    Q_PROPERTY(qreal paintedScale READ paintedScale WRITE setPaintedScale)
public:
    using QGraphicsEffect::QGraphicsEffect;
    qreal opacity() const { return opacity_; }
    void setOpacity(qreal opacity);
    qreal paintedOpacity() const { return paintedOpacity_; }
    void setPaintedOpacity(qreal opacity);
    qreal paintedScale() const { return paintedScale_; }
    void setPaintedScale(qreal scale);

protected:
    void draw(QPainter *painter) override;

private:
    qreal opacity_ = 1;
    qreal paintedOpacity_ = 1;
    qreal paintedScale_ = 1;
};

// The dimmed backdrop that fills a card window: black at alpha 0.45 times its opacity and the
// painted opacity of its entrance, over `below` when the window cannot be see-through.
class ClassroomCardBackdrop final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal paintedOpacity READ paintedOpacity WRITE setPaintedOpacity)
public:
    using QWidget::QWidget;
    qreal opacity() const { return opacity_; }
    void setOpacity(qreal opacity);
    qreal paintedOpacity() const { return paintedOpacity_; }
    void setPaintedOpacity(qreal opacity);
    // What the screen shows under the window, stretched over the backdrop; null for none.
    void setBelow(const QImage &below);
    const QImage &below() const { return below_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal opacity_ = 1;
    qreal paintedOpacity_ = 1;
    QImage below_;
};

// The floating window of an in-class card (the end-of-class choice, the class-ending card and the
// participants-zero card): level 1002 on every desktop, left out of screen capture, translucent
// where a compositor runs; without one it is opaque and its backdrop dims a picture of the screen
// under it, taken as it is presented (its base colour where none can be taken), shown without activation but
// taking the keyboard on a click, click-through while hidden. It covers the frame it is given with
// its backdrop; the card (420 or 500 wide) is centred on it. Escape presses the button marked for
// it; Return presses nothing. A close from the window manager goes to `onPerformClose` when set.
class ClassroomCardWindow : public ShareFloatingPanel {
    Q_OBJECT
public:
    static constexpr int kLevel = 1002;
    // The entrance keys of the class-ending and participants-zero cards.
    static inline const QString kClassInfoPopKey = QStringLiteral("qv.classinfo.dialog.pop");
    static inline const QString kClassInfoFadeKey = QStringLiteral("qv.classinfo.dialog.fade");
    static inline const QString kClassInfoDimKey = QStringLiteral("qv.classinfo.dialog.dim");

    ClassroomCardWindow(QSize contentSize, int cardWidth, QWidget *parent = nullptr);
    ~ClassroomCardWindow() override;

    std::function<void()> onPerformClose;

    ClassroomCardBackdrop &backdrop() const { return *backdrop_; }
    QWidget &card() const { return *card_; }
    ClassroomCardEffect &cardEffect() const { return *cardEffect_; }
    // The card's column (20 from each side, 20 from the top, 18 from the bottom).
    QVBoxLayout &column() const { return *column_; }
    AnimationRegistry &animations() { return animations_; }
    const AnimationRegistry &animations() const { return animations_; }

    // Covers `frame` (top-left global coordinates), shows the card opaque and unscaled, and takes
    // mouse events; raised above the others and given the keyboard.
    void presentAt(const QRect &frame);
    // Hidden and click-through; the window stays for the next time.
    void orderOut();
    bool acceptsMouse() const { return acceptsMouse_; }
    // Opacity from 0 and, for the card, scale from 0.92, each 0.22 s ease-out, under the keys
    // given (an empty key plays no such animation); each key goes when its animation ends.
    void playEntrance(const QString &cardFadeKey, const QString &cardScaleKey, const QString &backdropFadeKey);

    void setEscapeButton(QAbstractButton *button) { escapeButton_ = button; }
    QAbstractButton *escapeButton() const { return escapeButton_; }

    // The card's looks: a plain-text label in the system font of this pixel size, weight and
    // colour (wrapping within `wrapWidth` when asked), and a first-click button in white 15 medium
    // on this background, 34 high, with no key of its own.
    static QLabel *label(const QString &text, int pixelSize, QFont::Weight weight, const QColor &color, bool wraps,
                         int wrapWidth = 380);
    static FirstClickButton *button(const QString &title, const QColor &background, int minimumWidth);
    static QColor cardColour();
    static QColor dangerColour();
    static QColor neutralColour();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void centreCard();
    // Our windows under `frame` paint what changed before the opaque card takes their picture.
    void paintWindowsBelowNow(const QRect &frame);
    void addAnimation(const QString &key, QObject *target, const QByteArray &property, qreal from);

    ClassroomCardBackdrop *backdrop_;
    std::shared_ptr<qv::capture::ScreenCapturer> capturer_; // made at the first opaque presentation
    QWidget *card_;
    ClassroomCardEffect *cardEffect_;
    QVBoxLayout *column_;
    QPointer<QAbstractButton> escapeButton_;
    AnimationRegistry animations_;
    bool acceptsMouse_ = false;
};
