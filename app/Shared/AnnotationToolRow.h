#pragma once

#include "app/Shared/FirstClickButton.h"
#include "app/Shared/Style/AnnotationStyles.h"
#include "sdk/Annotation/AnnotationTool.h"

#include <QList>
#include <QPointer>
#include <QSlider>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class AllowAnnotationToggleView;
class AnnotationChipView;
class QHBoxLayout;
class StrokeWidthPreviewView;

// A palette button of the colour popover: a round dot of its colour with a mark when chosen.
class AnnotationSwatchButton final : public FirstClickButton {
    Q_OBJECT
public:
    AnnotationSwatchButton(int tag, const QColor &color, QWidget *parent = nullptr);

    int tag() const { return tag_; }
    const BoxStyle &box() const { return box_; }
    void setBox(const BoxStyle &box);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const int tag_;
    BoxStyle box_;
};

// The width popover's slider: its position is a double over 0...1 (the integer steps only show
// it), so a width turned into a position and back is the same width.
class StrokeWidthSlider final : public QSlider {
    Q_OBJECT
public:
    static constexpr int steps = 10000;

    explicit StrokeWidthSlider(QWidget *parent = nullptr);

    double position() const { return position_; }
    // Moves the slider without a report.
    void setPosition(double position);

    std::function<void(double)> onPositionChanged; // every step of a drag

private:
    double position_ = 0;
};

// A popover of the row: a white card in a popup window that closes on a click outside it and is
// deleted when closed; the click that closes it goes nowhere else.
class AnnotationPopover final : public QWidget {
    Q_OBJECT
public:
    explicit AnnotationPopover(QSizeF size, const BoxStyle &card, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const BoxStyle &card_;
};

// The capsule strip of annotation controls shown while somebody draws on a shared screen: six
// tool chips, colour and width chips with their popovers, undo, a "more" menu, the host's optional
// participant switch and the close chip last. It keeps the current tool, colour and stroke width,
// shows them and reports each user choice; it talks to no annotation service.
class AnnotationToolRow final : public QWidget {
    Q_OBJECT
public:
    using Tool = Quorvane::AnnotationTool;

    struct WidthPreset {
        const char *title;
        double width;
    };
    static constexpr std::array<WidthPreset, 3> widthPresets {{{"细", 0.004}, {"中", 0.01}, {"粗", 0.03}}};

    AnnotationToolRow(bool includeAllowParticipant, Tool defaultTool, const InClassTokens::TraySize &style,
                      std::function<void()> undo, std::function<void()> redo, std::function<void()> clear,
                      std::function<void()> deleteSelected, const AnnotationRowStyle &st = annotationRow,
                      QWidget *parent = nullptr);
    ~AnnotationToolRow() override;

    static const QColor &defaultInkColor();
    static const QColor &paletteTealColor();
    static const std::array<QColor, 6> &paletteColors();
    // The width last applied by any row in this process (0.01 at start). Main thread only.
    static double lastStrokeWidth();

    // Slider position s (0...1) and stroke width w: w = 0.002 + 0.048 s^2.2, both clamped.
    static double strokeWidthAt(double position);
    static double positionOf(double width);
    static QString colorName(const QColor &color);
    static QString presetToolTip(const WidthPreset &preset);

    Tool selectedTool() const { return selectedTool_; }
    // Re-marks the tool chips and reports the tool.
    void setSelectedTool(Tool tool);
    const QColor &selectedColor() const { return selectedColor_; }
    // Shows the colour in the colour chip and the palette; reports nothing.
    void setSelectedColor(const QColor &color);
    double currentStrokeWidth() const { return currentStrokeWidth_; }
    const InClassTokens::TraySize &trayStyle() const { return trayStyle_; }
    bool isCompact() const { return isCompact_; }

    // Switches size sets; the row's height becomes `height`, else the new set's height. The owner
    // sizes any window hosting the row.
    void setCompact(bool compact, std::optional<double> height = std::nullopt);

    const QList<AnnotationChipView *> &toolChips() const { return toolChips_; }
    AnnotationChipView *colorChip() const { return colorChip_; }
    AnnotationChipView *widthChip() const { return widthChip_; }
    AnnotationChipView *undoChip() const { return undoChip_; }
    AnnotationChipView *moreChip() const { return moreChip_; }
    AnnotationChipView *closeChip() const { return closeChip_; }
    AllowAnnotationToggleView *allowToggle() const { return allowToggle_; }

    std::function<void(Tool)> onToolChanged;
    std::function<void(const QColor &)> onColorChanged;
    std::function<void(double)> onStrokeWidthChanged;
    std::function<void(bool)> onAllowParticipantToggled;
    std::function<void()> onClose;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    enum class ToolSlot { pointer, pen, laser, shapes, text, eraser };
    using Builder = QWidget *(AnnotationToolRow::*)();

    AnnotationChipView *addChip(AnnotationChipView *chip, std::function<void(AnnotationToolRow &)> action);
    void addSeparator();
    void styleFixedChip(AnnotationChipView &chip);
    void onToolSlotTapped(ToolSlot slot);
    void applyToolSelection();
    void showShapeMenu();
    void onShapeSelected(int tag);
    void showMoreMenu();
    void onSelectToolTapped();
    void onColorTapped(QPointer<QWidget> &popover, Builder builder, AnnotationChipView &chip);
    QWidget *buildColorPaletteView();
    void refreshSwatchSelection();
    void onSwatchTapped(int tag);
    QWidget *buildWidthPickerView();
    void onWidthPreset(double width);
    void onStrokeWidthSlider(double position);
    void applyStrokeWidth(double width, bool notify);

    const AnnotationRowStyle &st_;
    InClassTokens::TraySize trayStyle_;
    const double capsuleRadius_;
    bool isCompact_ = false;
    QList<AnnotationChipView *> toolChips_;
    Tool selectedTool_ = Tool::pen;
    AnnotationChipView *colorChip_ = nullptr;
    AnnotationChipView *widthChip_ = nullptr;
    QColor selectedColor_;
    QPointer<QWidget> colorPickerPopover_;
    QList<AnnotationSwatchButton *> swatchButtons_; // of the newest colour popover
    QPointer<QWidget> widthPickerPopover_;
    QPointer<StrokeWidthSlider> strokeWidthSlider_;
    QPointer<StrokeWidthPreviewView> strokeWidthPreview_;
    double currentStrokeWidth_ = 0.01;
    AllowAnnotationToggleView *allowToggle_ = nullptr;
    AnnotationChipView *undoChip_ = nullptr;
    AnnotationChipView *moreChip_ = nullptr;
    AnnotationChipView *closeChip_ = nullptr;
    std::function<void()> undoAction_, redoAction_, clearAction_, deleteAction_;
    QHBoxLayout *layout_ = nullptr;

    friend struct AnnotationToolRowProbe; // the tests reach the private handlers through it
};
