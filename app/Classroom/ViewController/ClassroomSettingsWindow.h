#pragma once

#include "app/Shared/ShareFloatingPanel.h"
#include "app/Shared/Style/InClassStyles.h"
#include "sdk/QuorvaneTypes.h"

#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QPushButton;
class QLabel;

// Colours, fonts and frames of the classroom settings window. Frames are given bottom-up (origin
// at the bottom left of the content) and turned top-left once, by frameInContent.
struct ClassroomSettingsWindowStyle {
    QSizeF size;
    BoxStyle card;
    struct Text {
        TextStyle style;
        QRectF bottomUp;
    };
    Text title, micHeading, micHint, speakerHeading, speakerHint, footer;
    QRectF closeBottomUp, micPopupBottomUp, speakerPopupBottomUp;
    double closeIcon;
    QColor closeTint;
    BoxStyle closeFill;
    double popupFont;
    int level; // the window level while no share control window is visible is the owner's choice
};

inline const ClassroomSettingsWindowStyle classroomSettingsWindow {
    .size = {344, 262},
    .card = {QColor::fromRgbF(0.03f, 0.08f, 0.12f, 0.96f), withAlpha(Qt::white, 0.14), 1, 12},
    .title = {{15, true, QColor::fromRgbF(0.92f, 0.92f, 0.92f)}, {16, 228, 200, 20}},
    .micHeading = {{14, true, QColor::fromRgbF(0.88f, 0.88f, 0.88f)}, {16, 188, 200, 18}},
    .micHint = {{12, false, QColor::fromRgbF(0.55f, 0.55f, 0.55f)}, {16, 170, 312, 15}},
    .speakerHeading = {{14, true, QColor::fromRgbF(0.88f, 0.88f, 0.88f)}, {16, 100, 200, 18}},
    .speakerHint = {{12, false, QColor::fromRgbF(0.55f, 0.55f, 0.55f)}, {16, 82, 312, 15}},
    .footer = {{12, false, QColor::fromRgbF(0.42f, 0.42f, 0.42f)}, {16, 14, 312, 15}},
    .closeBottomUp = {306, 224, 26, 26},
    .micPopupBottomUp = {16, 134, 312, 28},
    .speakerPopupBottomUp = {16, 46, 312, 28},
    .closeIcon = 14,
    .closeTint = QColor::fromRgbF(0.62f, 0.62f, 0.62f),
    .closeFill = {withAlpha(Qt::white, 0.1), Qt::transparent, 0, 13},
    .popupFont = 14,
    .level = 1002,
};

// The classroom's small dark device panel: a microphone picker and a playback picker. It shows the
// lists the owner fills and reports picks and the wish to close; it never closes or hides itself,
// and it is left out of screen capture.
class ClassroomSettingsWindow final : public ShareFloatingPanel {
    Q_OBJECT
public:
    explicit ClassroomSettingsWindow(const ClassroomSettingsWindowStyle &st = classroomSettingsWindow);

    // A frame of the style, turned from bottom-up to the content's top-left coordinates.
    static QRectF frameInContent(const QRectF &bottomUp,
                                 const ClassroomSettingsWindowStyle &st = classroomSettingsWindow);

    // Fills a picker: one item per device (its name, or "设备 n"), carrying the device id; the last
    // item with `preselect` is selected. Without devices: the disabled "未检测到设备" item.
    static void populate(QComboBox &picker, const std::vector<Quorvane::Device> &devices,
                         const std::optional<QString> &preselect);

    bool canBecomeMain() const override { return true; }

    std::function<void()> onClose;
    std::vector<Quorvane::Device> micDevices;
    std::vector<Quorvane::Device> speakerDevices;
    std::optional<QString> preselectRecordingId;
    std::optional<QString> preselectPlaybackId;
    std::function<void(const QString &deviceId, const QString &title)> onRecordingPicked;
    std::function<void(const QString &deviceId, const QString &title)> onPlaybackPicked;

    QComboBox *micPopup() const { return micPopup_; }
    QComboBox *speakerPopup() const { return speakerPopup_; }
    QPushButton *closeButton() const { return closeButton_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void picked(QComboBox &picker, const std::function<void(const QString &, const QString &)> &report);
    void closeTapped();
    QLabel *addLabel(const QString &text, const ClassroomSettingsWindowStyle::Text &text_);

    const ClassroomSettingsWindowStyle &st_;
    QComboBox *const micPopup_;
    QComboBox *const speakerPopup_;
    QPushButton *closeButton_ = nullptr;
    bool seeThrough_ = false;
};
