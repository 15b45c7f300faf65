/*
 * Builds the annotation toolbar row out of chips and runs its menus and popovers. A chip's click
 * goes through the guarded action given to `addChip`, and from there to a tool change, a menu, a
 * popover or one of the owner's callbacks. The palette and width popovers are built anew at each
 * opening from the current colour and stroke width. The width is also kept in the file-wide
 * `lastWidth`, so a new row starts with the width last applied in any row.
 */
#include "app/Shared/AnnotationToolRow.h"

#include "app/Shared/AllowAnnotationToggleView.h"
#include "app/Shared/AnnotationChipView.h"
#include "app/Shared/MenuPopUp.h"
#include "app/Shared/PassThroughViews.h"
#include "app/Shared/StrokeWidthPreviewView.h"
#include "app/Shared/Style/StylePainting.h"

#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

using Tool = Quorvane::AnnotationTool;

constexpr double minStrokeWidth = 0.002;
constexpr double strokeWidthSpan = 0.048;
constexpr double maxStrokeWidth = minStrokeWidth + strokeWidthSpan;
// An exponent above 1 gives thin strokes more of the slider's travel: the middle yields about
// 0.0124, where a straight line would yield 0.026.
constexpr double strokeCurve = 2.2;

// Touched on the main thread only.
double lastWidth = 0.01;

// One entry per tool chip. The index doubles as the `ToolSlot` value, so the order here must match
// that enum.
struct SlotInfo {
    const char *title;
    InClassIcon icon;
    std::optional<Tool> tool; // none: the chip opens the shape menu
};

// In slot order: pointer, pen, laser, shapes, text, eraser.
const std::array<SlotInfo, 6> slotInfo {{
    {"指针", InClassIcon::pointer, Tool::pointer},
    {"画笔", InClassIcon::pen, Tool::pen},
    {"激光", InClassIcon::laser, Tool::laser},
    {"形状", InClassIcon::shapes, std::nullopt},
    {"文字", InClassIcon::text, Tool::text},
    {"橡皮", InClassIcon::eraser, Tool::eraser},
}};
// Must stay the index of the entry without a tool. It decides which chip gets a chevron, while the
// tap goes by the missing `tool`.
constexpr int shapesSlot = 3;

struct ShapeTool {
    const char *title;
    Tool tool;
};
// The shape menu; an item's tag is its index.
const std::array<ShapeTool, 4> shapeTools {{
    {"直线", Tool::line},
    {"箭头", Tool::arrow},
    {"矩形", Tool::rect},
    {"椭圆", Tool::ellipse},
}};

// Searches the menu table itself, so a shape added there also lights up the shapes chip.
bool isShape(Tool tool)
{
    return std::any_of(shapeTools.begin(), shapeTools.end(), [tool](const ShapeTool &s) { return s.tool == tool; });
}

// Also passes when no application object exists yet. `Q_ASSERT` does nothing in builds with
// `QT_NO_DEBUG`, so this documents the rule there without enforcing it.
void assertMainThread()
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

} // namespace

AnnotationSwatchButton::AnnotationSwatchButton(int tag, const QColor &color, QWidget *parent)
    : FirstClickButton(parent)
    , tag_(tag)
    , box_(annotationRow.swatchIdle)
{
    // Set after the idle style has been copied into `box_`, whose own fill it replaces.
    box_.fill = color;
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
}

void AnnotationSwatchButton::setBox(const BoxStyle &box)
{
    box_ = box;
    update();
}

void AnnotationSwatchButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter, rect(), box_);
}

StrokeWidthSlider::StrokeWidthSlider(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
    setRange(0, steps);
    setTracking(true);
    // Turns the whole-number slider value into a position from 0 to 1. This also runs for changes
    // by keyboard or wheel, since it listens to the value and not to the drag.
    connect(this, &QSlider::valueChanged, this, [this](int value) {
        position_ = double(value) / steps;
        if (onPositionChanged)
            onPositionChanged(position_);
    });
}

void StrokeWidthSlider::setPosition(double position)
{
    // Blocking the signal keeps a position set by code from being reported as a user's change. It
    // also keeps the handler above from replacing `position_` with the rounded step: with 100
    // steps, 0.123 puts the handle at 12 while `position_` stays 0.123.
    const QSignalBlocker blocker(this);
    position_ = std::clamp(position, 0.0, 1.0);
    setValue(int(std::lround(position_ * steps)));
}

AnnotationPopover::AnnotationPopover(QSizeF size, const BoxStyle &card, QWidget *parent)
    : QWidget(parent, Qt::Popup)
    , card_(card)
{
    // Closing destroys the popover, which also clears the `QPointer` through which the row tracks
    // it.
    setAttribute(Qt::WA_DeleteOnClose);
    // A press on the chip that closes the popover must not reach the chip and open it again.
    setAttribute(Qt::WA_NoMouseReplay);
    setFixedSize(size.toSize());
}

void AnnotationPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Covers the whole popup first, so that the corners left over by a rounded card are painted
    // too.
    painter.fillRect(rect(), card_.fill);
    paintBox(painter, rect(), card_);
}

AnnotationToolRow::AnnotationToolRow(bool includeAllowParticipant, Tool defaultTool,
                                     const InClassTokens::TraySize &style, std::function<void()> undo,
                                     std::function<void()> redo, std::function<void()> clear,
                                     std::function<void()> deleteSelected, const AnnotationRowStyle &st,
                                     QWidget *parent)
    : QWidget(parent)
    , st_(st)
    , trayStyle_(style)
    , capsuleRadius_(style.height / 2)
{
    assertMainThread();
    // The regular size is only a start for these five chips; each gets the row's size before it is
    // added, and again from `setCompact` at the end.
    const auto &regular = InClassTokens::TraySize::regular;
    colorChip_ = new AnnotationChipView(AnnotationChipView::Kind::swatch, std::nullopt, QStringLiteral("颜色"), regular,
                                        false, false);
    widthChip_ = new AnnotationChipView(AnnotationChipView::Kind::stroke, std::nullopt, QStringLiteral("粗细"), regular,
                                        false, false);
    undoChip_ = new AnnotationChipView(AnnotationChipView::Kind::icon, InClassIcon::undo, QStringLiteral("撤销"),
                                       regular, false, false);
    moreChip_ = new AnnotationChipView(AnnotationChipView::Kind::icon, InClassIcon::more, QStringLiteral("更多"),
                                       regular, false, false);
    closeChip_ = new AnnotationChipView(AnnotationChipView::Kind::close, InClassIcon::close, QStringLiteral("退出标注"),
                                        regular, false, false);

    // Built on the row itself, so widgets added to it become the row's children. The order of the
    // `addChip` and `addSeparator` calls below is the order from left to right.
    layout_ = new QHBoxLayout(this);
    layout_->setSpacing(int(st_.spacing));
    layout_->setContentsMargins(int(style.paddingX), int(style.paddingY), int(style.paddingX), int(style.paddingY));
    setFixedHeight(int(std::lround(style.height)));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(st_.shadow);
    shadow->setBlurRadius(st_.shadowBlur);
    shadow->setOffset(0, st_.shadowDrop);
    setGraphicsEffect(shadow);

    selectedTool_ = defaultTool;
    // Taken from the shared width, not from a fixed default, so a row that is rebuilt carries on
    // with the user's last choice.
    currentStrokeWidth_ = lastWidth;

    for (int i = 0; i < int(slotInfo.size()); ++i) {
        const SlotInfo &info = slotInfo[size_t(i)];
        auto *chip = new AnnotationChipView(AnnotationChipView::Kind::tool, info.icon, QString::fromUtf8(info.title),
                                            style, style.showsLabel, i == shapesSlot);
        const auto slot = ToolSlot(i);
        toolChips_ << addChip(chip, [slot](AnnotationToolRow &row) { row.onToolSlotTapped(slot); });
    }
    addSeparator();

    styleFixedChip(*colorChip_);
    addChip(colorChip_, [](AnnotationToolRow &row) {
        row.onColorTapped(row.colorPickerPopover_, &AnnotationToolRow::buildColorPaletteView, *row.colorChip_);
    });
    setSelectedColor(defaultInkColor());

    widthChip_->applyStyle(style, style.showsLabel);
    widthChip_->setToolTip(QStringLiteral("线条粗细"));
    addChip(widthChip_, [](AnnotationToolRow &row) {
        row.onColorTapped(row.widthPickerPopover_, &AnnotationToolRow::buildWidthPickerView, *row.widthChip_);
    });
    // Passes false because this only brings the chip in line with the stored width; no choice was
    // made that an owner should hear about.
    applyStrokeWidth(lastWidth, false);
    addSeparator();

    styleFixedChip(*undoChip_);
    addChip(undoChip_, [](AnnotationToolRow &row) {
        if (row.undoAction_)
            row.undoAction_();
    });
    // The chip and menu actions read these members when they run, so it does no harm that the undo
    // chip was wired before they were filled.
    undoAction_ = std::move(undo);
    redoAction_ = std::move(redo);
    clearAction_ = std::move(clear);
    deleteAction_ = std::move(deleteSelected);

    styleFixedChip(*moreChip_);
    addChip(moreChip_, [](AnnotationToolRow &row) { row.showMoreMenu(); });

    if (includeAllowParticipant) {
        addSeparator();
        // The toggle is compact exactly when the tool chips go without captions.
        allowToggle_ = new AllowAnnotationToggleView(!style.showsLabel);
        const QPointer<AnnotationToolRow> guard(this);
        allowToggle_->onToggle = [guard](bool on) {
            if (guard && guard->onAllowParticipantToggled)
                guard->onAllowParticipantToggled(on);
        };
        layout_->addWidget(allowToggle_, 0, Qt::AlignVCenter);
    }

    styleFixedChip(*closeChip_);
    addChip(closeChip_, [](AnnotationToolRow &row) {
        if (row.onClose)
            row.onClose();
    });

    // Lights the chip for the default tool without the report that `setSelectedTool` would send.
    applyToolSelection();
    // Moves everything to the compact or regular preset, chosen by whether `style` shows captions.
    // Of `style` itself, the height passed here and the corner radius remain.
    setCompact(!style.showsLabel, style.height);
}

AnnotationToolRow::~AnnotationToolRow() = default;

const QColor &AnnotationToolRow::defaultInkColor()
{
    static const QColor color(0x00, 0x91, 0xdb);
    return color;
}

const QColor &AnnotationToolRow::paletteTealColor()
{
    static const QColor color(0x12, 0xa5, 0x94);
    return color;
}

// A swatch's tag is its index in this array, so the order sets both the place in the palette and
// the colour a tap picks.
const std::array<QColor, 6> &AnnotationToolRow::paletteColors()
{
    static const std::array<QColor, 6> colors {defaultInkColor(),  QColor(0xf2, 0x99, 0x4a), QColor(0xe0, 0x5b, 0x4a),
                                               paletteTealColor(), InClassTokens::navy(),    QColor(Qt::white)};
    return colors;
}

double AnnotationToolRow::lastStrokeWidth()
{
    assertMainThread();
    return lastWidth;
}

// Maps a slider position to a stroke width: 0 gives 0.002 and 1 gives 0.05, and positions outside
// that range are held to its ends.
double AnnotationToolRow::strokeWidthAt(double position)
{
    return minStrokeWidth + strokeWidthSpan * std::pow(std::clamp(position, 0.0, 1.0), strokeCurve);
}

// The inverse of `strokeWidthAt`: a width of 0.01 lies at about 0.443. The clamp also keeps a
// width below the minimum from handing `pow` a negative base, which would give NaN.
double AnnotationToolRow::positionOf(double width)
{
    return std::pow(std::clamp((width - minStrokeWidth) / strokeWidthSpan, 0.0, 1.0), 1.0 / strokeCurve);
}

QString AnnotationToolRow::colorName(const QColor &color)
{
    if (color == defaultInkColor())
        return QStringLiteral("蓝");
    if (color == paletteTealColor())
        return QStringLiteral("青");
    if (color == InClassTokens::navy())
        return QStringLiteral("墨");
    if (color == QColor(Qt::white))
        return QStringLiteral("白");
    // Other colours are named by rough thresholds. Orange has to be tested before red because it
    // passes both: the palette's (0xf2, 0x99, 0x4a) has red 0.95 and green 0.6. (0xe0, 0x5b, 0x4a)
    // fails the first test with green 0.36 and falls to red. Whatever matches neither is called
    // blue.
    const QColor rgb = color.toRgb();
    const double red = rgb.redF(), green = rgb.greenF(), blue = rgb.blueF();
    if (red > 0.85 && green > 0.5 && blue < 0.45)
        return QStringLiteral("橙");
    if (red > 0.8 && green < 0.65)
        return QStringLiteral("红");
    return QStringLiteral("蓝");
}

QString AnnotationToolRow::presetToolTip(const WidthPreset &preset)
{
    // The text spells out 1536 itself, so it is right only while `referenceWidth` has that value;
    // a width of 0.01 then reads as 15px.
    return QStringLiteral("%1(%2px @1536 宽)")
        .arg(QString::fromUtf8(preset.title))
        .arg(std::lround(preset.width * StrokeWidthPreviewView::referenceWidth));
}

// Puts `chip` at the end of the row and makes its click run `action` on the row. The guard turns a
// click into nothing once the row is gone. The chip is returned so that the caller can keep it in
// a list.
AnnotationChipView *AnnotationToolRow::addChip(AnnotationChipView *chip,
                                               std::function<void(AnnotationToolRow &)> action)
{
    const QPointer<AnnotationToolRow> guard(this);
    chip->onClick = [guard, action = std::move(action)] {
        if (guard)
            action(*guard);
    };
    layout_->addWidget(chip, 0, Qt::AlignVCenter);
    return chip;
}

void AnnotationToolRow::addSeparator()
{
    auto *separator = new PassThroughView({st_.separator, Qt::transparent, 0, 0});
    separator->setFixedSize(1, int(st_.separatorHeight));
    layout_->addWidget(separator, 0, Qt::AlignVCenter);
}

// These chips stay without a caption at either size; their title still serves as the tooltip.
void AnnotationToolRow::styleFixedChip(AnnotationChipView &chip)
{
    chip.applyStyle(trayStyle_, false);
}

// Reports on every call, even when `tool` was already selected, so tapping the lit chip again
// reaches the owner as well.
void AnnotationToolRow::setSelectedTool(Tool tool)
{
    selectedTool_ = tool;
    applyToolSelection();
    if (onToolChanged)
        onToolChanged(tool);
}

void AnnotationToolRow::applyToolSelection()
{
    for (int i = 0; i < toolChips_.size() && i < int(slotInfo.size()); ++i) {
        const SlotInfo &info = slotInfo[size_t(i)];
        // The shapes chip has no tool of its own and lights up for any tool of the shape menu.
        // `Tool::select` has no slot, so choosing it leaves the whole group unlit.
        toolChips_[i]->setSelected(info.tool ? *info.tool == selectedTool_ : isShape(selectedTool_));
    }
}

void AnnotationToolRow::onToolSlotTapped(ToolSlot slot)
{
    const SlotInfo &info = slotInfo[size_t(slot)];
    if (!info.tool)
        return showShapeMenu();
    setSelectedTool(*info.tool);
}

void AnnotationToolRow::showShapeMenu()
{
    AnnotationChipView *anchor = nullptr;
    // The chip is found by its title, which must stay equal to the one in `slotInfo`; otherwise
    // there is no anchor and the menu does not open.
    for (AnnotationChipView *chip : std::as_const(toolChips_))
        if (chip->title() == QStringLiteral("形状"))
            anchor = chip;
    if (!anchor)
        return;
    // The menu lives on the stack, so its items and their connections last only until this method
    // ends.
    QMenu menu;
    for (int tag = 0; tag < int(shapeTools.size()); ++tag) {
        QAction *item = menu.addAction(QString::fromUtf8(shapeTools[size_t(tag)].title));
        item->setData(tag);
        connect(item, &QAction::triggered, this, [this, tag] { onShapeSelected(tag); });
    }
    popUpMenu(menu, *anchor, st_.menuGap, st_.menuScreenMargin);
}

void AnnotationToolRow::onShapeSelected(int tag)
{
    if (tag < 0 || tag >= int(shapeTools.size()))
        return;
    setSelectedTool(shapeTools[size_t(tag)].tool);
}

void AnnotationToolRow::showMoreMenu()
{
    if (!moreChip_)
        return;
    QMenu menu;
    // Takes a pointer to the member and not a copy of the function, so the action is looked up
    // when the item is triggered. An unset action makes the item do nothing.
    const auto run = [this](const std::function<void()> AnnotationToolRow::*action) {
        return [this, action] {
            if (this->*action)
                (this->*action)();
        };
    };
    connect(menu.addAction(QStringLiteral("重做")), &QAction::triggered, this, run(&AnnotationToolRow::redoAction_));
    connect(menu.addAction(QStringLiteral("选择")), &QAction::triggered, this, [this] { onSelectToolTapped(); });
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("清空全部标注")), &QAction::triggered, this,
            run(&AnnotationToolRow::clearAction_));
    connect(menu.addAction(QStringLiteral("删除选中对象")), &QAction::triggered, this,
            run(&AnnotationToolRow::deleteAction_));
    popUpMenu(menu, *moreChip_, st_.menuGap, st_.menuScreenMargin);
}

void AnnotationToolRow::onSelectToolTapped()
{
    setSelectedTool(Tool::select);
}

// Shared by the colour and width chips: `popover` is the slot that tracks the open one and
// `builder` makes its content. A tap while it is showing closes it; any other tap builds a new
// one.
void AnnotationToolRow::onColorTapped(QPointer<QWidget> &popover, Builder builder, AnnotationChipView &chip)
{
    if (popover && popover->isVisible()) {
        popover->close();
        popover = nullptr;
        return;
    }
    // A popover that is hidden but not yet destroyed would otherwise linger beside the new one.
    // Deleting null is harmless.
    delete popover.data();
    QWidget *shown = (this->*builder)();
    popover = shown;
    // Above the chip, centred on it.
    const QPoint top = chip.mapToGlobal(QPoint(chip.width() / 2, 0));
    // With the chip's top centre at (518, 700), a popover of 200 by 100 and a gap of 8, the corner
    // lands at (418, 592).
    shown->move(top.x() - shown->width() / 2, top.y() - int(st_.popoverGap) - shown->height());
    shown->show();
}

QWidget *AnnotationToolRow::buildColorPaletteView()
{
    const int count = int(paletteColors().size());
    // Rounds up so that a part-filled last row counts: six colours in four columns make (6 + 3) /
    // 4 = 2 rows. The height then takes a margin above, below and between the rows.
    const int rows = (count + st_.swatchColumns - 1) / st_.swatchColumns;
    const double height = (rows + 1) * st_.swatchMargin + rows * st_.swatchSide;
    auto *view = new AnnotationPopover(QSizeF(st_.paletteWidth, height), st_.popover, this);
    swatchButtons_.clear();
    for (int i = 0; i < count; ++i) {
        const QColor &color = paletteColors()[size_t(i)];
        auto *button = new AnnotationSwatchButton(i, color, view);
        button->setToolTip(colorName(color));
        // The bottom-up row (rows - 1 - i / columns) read from the top is row i / columns.
        const double x = st_.swatchMargin + st_.swatchPitch * (i % st_.swatchColumns);
        // With four columns, swatch 5 falls in column 1 of row 1. The pitch runs from one swatch's
        // edge to the same edge of the next, so it includes the space between them.
        const double y = (i / st_.swatchColumns) * st_.swatchPitch + st_.swatchMargin;
        button->setGeometry(QRectF(x, y, st_.swatchSide, st_.swatchSide).toRect());
        connect(button, &QPushButton::clicked, this, [this, i] { onSwatchTapped(i); });
        swatchButtons_ << button;
    }
    refreshSwatchSelection();
    return view;
}

void AnnotationToolRow::refreshSwatchSelection()
{
    for (AnnotationSwatchButton *button : std::as_const(swatchButtons_)) {
        if (button->tag() < 0 || button->tag() >= int(paletteColors().size()))
            continue;
        const QColor &color = paletteColors()[size_t(button->tag())];
        // Only the chosen or idle frame comes from the style; the fill is then set back to the
        // swatch's own colour. The comparison is exact, so a selected colour from outside the
        // palette marks no swatch.
        BoxStyle box = color == selectedColor_ ? st_.swatchChosen : st_.swatchIdle;
        box.fill = color;
        button->setBox(box);
    }
}

void AnnotationToolRow::setSelectedColor(const QColor &color)
{
    selectedColor_ = color;
    colorChip_->setSwatchColor(color);
    refreshSwatchSelection();
}

void AnnotationToolRow::onSwatchTapped(int tag)
{
    if (tag < 0 || tag >= int(paletteColors().size()))
        return;
    if (colorPickerPopover_)
        colorPickerPopover_->close();
    colorPickerPopover_ = nullptr;
    const QColor color = paletteColors()[size_t(tag)];
    setSelectedColor(color);
    if (onColorChanged)
        onColorChanged(color);
}

QWidget *AnnotationToolRow::buildWidthPickerView()
{
    auto *view = new AnnotationPopover(st_.widthPicker, st_.popover, this);
    QList<FirstClickButton *> presets;
    int presetsWidth = 0, presetHeight = 0;
    for (const WidthPreset &preset : widthPresets) {
        auto *button = new FirstClickButton(QString::fromUtf8(preset.title), view);
        // Must come before the width is fixed, since the measurement below uses the button's
        // current font.
        button->setFont(inClassSystemFont(st_.presetFont));
        // A small button hugs its title, unlike a dialog button's minimum width.
        button->setFixedWidth(
            int(std::ceil(button->fontMetrics().horizontalAdvance(button->text()) + 2 * st_.presetPadding)));
        button->setToolTip(presetToolTip(preset));
        button->setProperty("strokeWidth", preset.width);
        const double width = preset.width;
        connect(button, &QPushButton::clicked, this, [this, width] { onWidthPreset(width); });
        presets << button;
        presetsWidth += button->width();
        presetHeight = std::max(presetHeight, button->sizeHint().height());
    }
    // Three presets have two gaps between them: widths of 40 with a spacing of 8 add up to 136,
    // and in a view 200 wide the group starts at 32.
    presetsWidth += int(st_.presetSpacing) * int(presets.size() - 1);
    int x = (view->width() - presetsWidth) / 2;
    for (FirstClickButton *button : std::as_const(presets)) {
        button->setGeometry(x, int(st_.presetTop), button->width(), presetHeight);
        x += button->width() + int(st_.presetSpacing);
    }

    const int inner = view->width() - 2 * int(st_.sideInset);
    auto *preview = new StrokeWidthPreviewView(strokeWidthPreview, view);
    preview->setStrokeWidth(currentStrokeWidth_);
    const int previewTop = int(st_.presetTop) + presetHeight + int(st_.previewGap);
    preview->setGeometry(int(st_.sideInset), previewTop, inner, int(st_.previewHeight));
    strokeWidthPreview_ = preview;

    auto *slider = new StrokeWidthSlider(view);
    // Placed before the callback is set, and `setPosition` is silent anyway, so opening the picker
    // does not report a width.
    slider->setPosition(positionOf(currentStrokeWidth_));
    slider->setToolTip(QStringLiteral("线条粗细(向左更细、向右更粗)"));
    slider->setGeometry(int(st_.sideInset), previewTop + int(st_.previewHeight) + int(st_.sliderGap), inner,
                        slider->sizeHint().height());
    const QPointer<AnnotationToolRow> guard(this);
    slider->onPositionChanged = [guard](double position) {
        if (guard)
            guard->onStrokeWidthSlider(position);
    };
    strokeWidthSlider_ = slider;
    return view;
}

void AnnotationToolRow::onWidthPreset(double width)
{
    applyStrokeWidth(width, true);
}

void AnnotationToolRow::onStrokeWidthSlider(double position)
{
    applyStrokeWidth(strokeWidthAt(position), true);
}

void AnnotationToolRow::applyStrokeWidth(double width, bool notify)
{
    assertMainThread();
    const double w = std::max(std::min(width, maxStrokeWidth), minStrokeWidth);
    currentStrokeWidth_ = w;
    lastWidth = w;
    // `setPosition` blocks the slider's signal, so this does not lead back into this method. After
    // a preset it moves the handle to the matching place.
    if (strokeWidthSlider_)
        strokeWidthSlider_->setPosition(positionOf(w));
    if (strokeWidthPreview_)
        strokeWidthPreview_->setStrokeWidth(w);
    widthChip_->setStrokePreview(w);
    if (notify && onStrokeWidthChanged)
        onStrokeWidthChanged(w);
}

// Switches chips, toggle and margins between the two presets. A given `height` overrides the row
// height alone; the chips still follow the preset, and without it the preset's height is used.
void AnnotationToolRow::setCompact(bool compact, std::optional<double> height)
{
    isCompact_ = compact;
    trayStyle_ = compact ? InClassTokens::TraySize::compact : InClassTokens::TraySize::regular;
    for (AnnotationChipView *chip : std::as_const(toolChips_))
        chip->applyStyle(trayStyle_, trayStyle_.showsLabel);
    for (AnnotationChipView *chip : {colorChip_, undoChip_, moreChip_, closeChip_})
        styleFixedChip(*chip);
    widthChip_->applyStyle(trayStyle_, trayStyle_.showsLabel);
    if (allowToggle_)
        allowToggle_->setCompact(!trayStyle_.showsLabel);
    layout_->setContentsMargins(int(trayStyle_.paddingX), int(trayStyle_.paddingY), int(trayStyle_.paddingX),
                                int(trayStyle_.paddingY));
    setFixedHeight(int(std::lround(height.value_or(trayStyle_.height))));
    updateGeometry();
}

void AnnotationToolRow::paintEvent(QPaintEvent *)
{
    // The capsule keeps the corner radius of the height it was built with.
    BoxStyle capsule = st_.capsule;
    capsule.radius = capsuleRadius_;
    QPainter painter(this);
    paintBox(painter, rect(), capsule);
}
