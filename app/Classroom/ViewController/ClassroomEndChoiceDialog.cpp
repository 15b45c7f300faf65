/*
 * Fills a card window with a title, a body and a row of buttons that setContent rebuilds for each
 * face. present shows it over a frame, plays the entrance and arms a timer that checks whether the
 * card really became visible. A click is looked up by its button's title and reported through
 * onChoice, and the timer reports a cancel if the dialog stayed transparent. A click does not
 * close the dialog by itself; the onChoice handler has to do that.
 */
#include "app/Classroom/ViewController/ClassroomEndChoiceDialog.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace {

QColor titleColour(bool warning)
{
    return warning ? QColor::fromRgbF(1.0f, 0.62f, 0.4f, 1) : QColor::fromRgbF(0.96f, 0.96f, 0.96f, 1);
}

} // namespace

ClassroomEndChoiceDialog::ClassroomEndChoiceDialog(qv::Scheduler &scheduler, QWidget *parent)
    : ClassroomCardWindow(QSize(520, 320), 500, parent)
    , scheduler_(scheduler)
    , titleLabel_(label(QString(), 19, QFont::DemiBold, titleColour(false), false))
    , bodyLabel_(label(QString(), 15, QFont::Normal, QColor::fromRgbF(0.72f, 0.72f, 0.72f, 1), true, 460))
    , buttonRow_(new QHBoxLayout)
{
    setWindowTitle(QStringLiteral("结束这节课?"));
    column().addWidget(titleLabel_);
    column().addSpacing(10);
    column().addWidget(bodyLabel_);
    column().addSpacing(18);
    buttonRow_->setSpacing(10);
    buttonRow_->addStretch(1);
    column().addLayout(buttonRow_);
}

ClassroomEndChoiceDialog::~ClassroomEndChoiceDialog()
{
    // Drops a check that is still pending; the timer's callback also guards against a dialog that
    // is gone.
    if (watchdog_)
        watchdog_->cancel();
}

void ClassroomEndChoiceDialog::setContent(const QString &title, const QString &body, bool warning,
                                          const std::vector<Face> &buttons)
{
    titleLabel_->setText(title);
    QPalette palette = titleLabel_->palette();
    palette.setColor(QPalette::WindowText, titleColour(warning));
    titleLabel_->setPalette(palette);
    bodyLabel_->setText(body);
    intents_.clear();
    // A choice may bring the next face from inside the pressed button's own signal.
    for (auto &[name, button] : buttonsByTitle_) {
        buttonRow_->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    buttonsByTitle_.clear();
    order_.clear();
    // The Escape button may be one of those just removed, so it is cleared first. A face with
    // neither of the two staying titles is left without one.
    setEscapeButton(nullptr);
    for (const Face &face : buttons) {
        FirstClickButton *button =
            ClassroomCardWindow::button(face.title, face.intent == Choice::end ? dangerColour() : neutralColour(), 96);
        // Titles are the keys, so they must differ within a face: a repeated one would replace the
        // earlier intent and button. order_ keeps the display order apart from the maps.
        intents_[face.title] = face.intent;
        buttonsByTitle_[face.title] = button;
        order_.push_back(face.title);
        buttonRow_->addWidget(button);
        connect(button, &QAbstractButton::clicked, this, [this, title = face.title] { onButtonTapped(title); });
        if (face.title == QStringLiteral("再想想") || face.title == QStringLiteral("留在教室"))
            setEscapeButton(button);
    }
}

FirstClickButton *ClassroomEndChoiceDialog::buttonTitled(const QString &title) const
{
    const auto found = buttonsByTitle_.find(title);
    return found == buttonsByTitle_.end() ? nullptr : found->second;
}

QStringList ClassroomEndChoiceDialog::buttonTitles() const
{
    return QStringList(order_.begin(), order_.end());
}

void ClassroomEndChoiceDialog::present(const QRect &frame)
{
    // The window is reused, and playEntrance refuses a second run, so the flag is cleared for each
    // presentation. The watchdog comes last, so its time counts from the start of the entrance.
    entrancePlayed_ = false;
    presentAt(frame);
    playEntrance();
    armVisibilityWatchdog();
}

void ClassroomEndChoiceDialog::playEntrance()
{
    if (entrancePlayed_)
        return;
    entrancePlayed_ = true;
    ClassroomCardWindow::playEntrance(kCardFadeKey, kCardScaleKey, kBackdropFadeKey);
}

void ClassroomEndChoiceDialog::prepareStill(QSize size)
{
    // Marks the entrance as done, so a later playEntrance cannot fade the still picture in again.
    // The values below are the fully visible end state.
    entrancePlayed_ = true;
    setWindowOpacity(1);
    cardEffect().setOpacity(1);
    cardEffect().setPaintedOpacity(1);
    cardEffect().setPaintedScale(1);
    backdrop().setOpacity(1);
    backdrop().setPaintedOpacity(1);
    resize(size);
}

void ClassroomEndChoiceDialog::armVisibilityWatchdog()
{
    // At most one check is pending, and it belongs to the latest presentation.
    if (watchdog_)
        watchdog_->cancel();
    QPointer<ClassroomEndChoiceDialog> guard(this);
    watchdog_ = scheduler_.after(kWatchdog, qv::mainExecutor(), [guard] {
        if (guard)
            guard->watchdogFired();
    });
}

void ClassroomEndChoiceDialog::watchdogFired()
{
    watchdog_.reset();
    // A hidden window, or one that lets the mouse through, blocks no clicks, so there is nothing
    // to undo.
    if (!isVisible() || !acceptsMouse())
        return;
    const Visibility seen = visibilitySnapshotForCheck();
    // Window and layer opacity multiply, so either one near zero counts as invisible: 1 x 0.005 is
    // below 0.01. Both card and backdrop must pass the limit for the dialog to stay.
    const qreal card = seen.card * seen.cardLayerOpacity;
    const qreal backdrop = seen.backdrop * seen.backdropLayerOpacity;
    if (card > 0.01 && backdrop > 0.01)
        return;
    quorvaneDebugLog(
        QStringLiteral(
            "Quorvane: ⚠️「结束」选择框入场后卡片不可见(card=%1 backdrop=%2)—— 立即收窗 + "
            "恢复点击穿透,避免隐形窗口吃掉所有点击")
            .arg(card)
            .arg(backdrop));
    // The window goes before the cancel is reported, so clicks reach the classroom even when no
    // handler is set.
    orderOut();
    if (onChoice)
        onChoice(Choice::cancel);
}

void ClassroomEndChoiceDialog::onButtonTapped(const QString &title)
{
    const auto intent = intents_.find(title);
    // An unknown title, or a click without a handler, is ignored.
    if (intent != intents_.end() && onChoice)
        onChoice(intent->second);
}

ClassroomEndChoiceDialog::Visibility ClassroomEndChoiceDialog::visibilitySnapshotForCheck() const
{
    Visibility seen;
    seen.card = windowOpacity();
    seen.backdrop = windowOpacity();
    seen.cardLayerOpacity = cardEffect().opacity();
    seen.backdropLayerOpacity = backdrop().opacity();
    // While a card fade is registered, its current value is what shows. Otherwise it is the set
    // opacity times the painted one, which after prepareStill is 1 x 1 = 1.
    if (auto *fade = qobject_cast<QPropertyAnimation *>(animations().animation(kCardFadeKey)))
        seen.cardPresentation = fade->currentValue().toReal();
    else
        seen.cardPresentation = cardEffect().opacity() * cardEffect().paintedOpacity();
    return seen;
}

QStringList ClassroomEndChoiceDialog::animationKeysForCheck() const
{
    QStringList keys;
    // Two passes put the card's keys before the backdrop's, whatever order keys() gives.
    for (const QString &key : animations().keys())
        if (key != kBackdropFadeKey)
            keys << QStringLiteral("card:") + key;
    for (const QString &key : animations().keys())
        if (key == kBackdropFadeKey)
            keys << QStringLiteral("backdrop:") + key;
    return keys;
}
