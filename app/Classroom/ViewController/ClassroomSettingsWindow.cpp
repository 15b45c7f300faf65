/*
 * Builds a frameless, fixed-size panel with six labels, a close button and two device pickers, and
 * passes the user's choices to callbacks. The constructor lays everything out once from the style;
 * populate refills a picker, and a pick goes through picked, which checks the item before it calls
 * the owner. The close button, Escape and a close request from the system all end in closeTapped,
 * so the owner has one place to react. On show the window gets its level and is taken out of
 * screen capture.
 */
#include "app/Classroom/ViewController/ClassroomSettingsWindow.h"

#include "app/Shared/FirstClickButton.h"
#include "app/Shared/InClassIcon.h"
#include "app/Shared/Style/StylePainting.h"
#include "platform/capture/CaptureExclusion.h"
#include "platform/window/Translucency.h"
#include "platform/window/WindowLevel.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QWindow>

ClassroomSettingsWindow::ClassroomSettingsWindow(const ClassroomSettingsWindowStyle &st)
    : ShareFloatingPanel(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , st_(st)
    , micPopup_(new QComboBox(this))
    , speakerPopup_(new QComboBox(this))
{
    setFixedSize(st_.size.toSize());
    setFocusPolicy(Qt::StrongFocus);
    // See-through corners only where a compositing manager draws them; else the card's base colour.
    seeThrough_ = qv::window::seeThroughWindows();
    setAttribute(Qt::WA_TranslucentBackground, seeThrough_);

    addLabel(QStringLiteral("设置"), st_.title);
    addLabel(QStringLiteral("声音来源"), st_.micHeading);
    addLabel(QStringLiteral("说话使用的麦克风(电脑麦克风 / 插入的耳机麦)"), st_.micHint);
    addLabel(QStringLiteral("外放声音"), st_.speakerHeading);
    addLabel(QStringLiteral("听到对方声音的设备(电脑喇叭 / 外接音响 / 耳机)"), st_.speakerHint);
    addLabel(QStringLiteral("插拔设备后重开本页即可看到最新列表"), st_.footer);

    closeButton_ = new FirstClickButton(this);
    closeButton_->setFlat(true);
    closeButton_->setFocusPolicy(Qt::NoFocus);
    // The icon is rendered for the device pixel ratio at construction and is not rendered again by
    // this class later.
    closeButton_->setIcon(QIcon(QPixmap::fromImage(
        inClassIconImage(InClassIcon::close, st_.closeIcon, st_.closeTint).toImage(devicePixelRatioF()))));
    closeButton_->setIconSize(QSize(int(st_.closeIcon), int(st_.closeIcon)));
    closeButton_->setGeometry(frameInContent(st_.closeBottomUp, st_).toRect());
    connect(closeButton_, &QPushButton::clicked, this, [this] { closeTapped(); });

    for (QComboBox *picker : {micPopup_, speakerPopup_}) {
        picker->setFont(inClassSystemFont(st_.popupFont));
        picker->setFocusPolicy(Qt::NoFocus); // Esc stays with the window
    }
    micPopup_->setGeometry(frameInContent(st_.micPopupBottomUp, st_).toRect());
    speakerPopup_->setGeometry(frameInContent(st_.speakerPopupBottomUp, st_).toRect());
    // QComboBox emits activated only for a choice made by the user, so populate's setCurrentIndex
    // is not reported back to the owner as a pick.
    connect(micPopup_, &QComboBox::activated, this, [this] { picked(*micPopup_, onRecordingPicked); });
    connect(speakerPopup_, &QComboBox::activated, this, [this] { picked(*speakerPopup_, onPlaybackPicked); });
}

// Flips the y axis within the style's height. The title frame {16, 228, 200, 20} in a height of
// 262 gets the top 262 - 228 - 20 = 14.
QRectF ClassroomSettingsWindow::frameInContent(const QRectF &bottomUp, const ClassroomSettingsWindowStyle &st)
{
    return {bottomUp.x(), st.size.height() - bottomUp.y() - bottomUp.height(), bottomUp.width(), bottomUp.height()};
}

QLabel *ClassroomSettingsWindow::addLabel(const QString &text, const ClassroomSettingsWindowStyle::Text &spec)
{
    auto *label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    applyTextStyle(*label, spec.style);
    label->setGeometry(frameInContent(spec.bottomUp, st_).toRect());
    return label;
}

void ClassroomSettingsWindow::populate(QComboBox &picker, const std::vector<Quorvane::Device> &devices,
                                       const std::optional<QString> &preselect)
{
    // Clearing first lets the same picker be filled again. The first item added to an empty combo
    // box becomes current, so device 0 shows when nothing matches the preselection.
    picker.clear();
    if (devices.empty()) {
        // This item carries no device id, which is how picked tells it from a real device.
        picker.addItem(QStringLiteral("未检测到设备"));
        picker.setEnabled(false);
        return;
    }
    picker.setEnabled(true);
    int selected = -1;
    for (size_t i = 0; i < devices.size(); ++i) {
        const Quorvane::Device &device = devices[i];
        // The number is the position in the whole list, not a count of nameless devices: a
        // nameless device at index 1 becomes "设备 2" even when the first one has a name.
        const QString title =
            device.deviceName.isEmpty() ? QStringLiteral("设备 ") + QString::number(i + 1) : device.deviceName;
        picker.addItem(title, device.deviceId);
        if (preselect && device.deviceId == *preselect)
            selected = int(i);
    }
    if (selected >= 0)
        picker.setCurrentIndex(selected);
}

void ClassroomSettingsWindow::picked(QComboBox &picker,
                                     const std::function<void(const QString &, const QString &)> &report)
{
    const QVariant id = picker.currentData();
    // Stops the placeholder, whose data is an invalid QVariant, and devices with an empty id, so
    // the callback receives only a non-empty id.
    if (picker.currentIndex() < 0 || id.typeId() != QMetaType::QString || id.toString().isEmpty())
        return;
    if (report)
        report(id.toString(), picker.currentText());
}

void ClassroomSettingsWindow::closeTapped()
{
    // Without a callback the request has no effect and the window stays open.
    if (onClose)
        onClose();
}

void ClassroomSettingsWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape)
        return ShareFloatingPanel::keyPressEvent(event);
    closeTapped();
}

void ClassroomSettingsWindow::closeEvent(QCloseEvent *event)
{
    // The owner decides: it hides the window, which stays for the next opening.
    event->ignore();
    closeTapped();
}

void ClassroomSettingsWindow::showEvent(QShowEvent *event)
{
    ShareFloatingPanel::showEvent(event);
    if (QWindow *window = windowHandle()) {
        // Only a level of 0 is replaced, so another level given by the owner survives being hidden
        // and shown again.
        if (qv::window::windowLevel(*window) == 0)
            qv::window::setWindowLevel(*window, st_.level);
        qv::capture::setLeftOutOfCapture(std::uint32_t(window->winId()), true);
    }
}

void ClassroomSettingsWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The card's own fill is slightly transparent and has round corners, so an opaque layer of the
    // same colour goes under it.
    if (!seeThrough_)
        painter.fillRect(rect(), withAlpha(st_.card.fill, 1)); // no clear corners without a compositor
    paintBox(painter, rect(), st_.card);
}
