#pragma once

// Colours and lengths of the annotation toolbar row, its chips, its switch and its popovers.

#include "app/Shared/Style/InClassStyles.h"

#include <QColor>
#include <QSizeF>

struct AnnotationChipStyle {
    QColor iconTint;     // idle tint of icon and caption
    QColor closeFill;    // the close chip's fill in every state
    QColor pressedFill;  // a pressed chip that is not selected
    QColor chevronTint;  // the shapes chip's down-chevron
    double chevronIcon;  // the chevron's image size
    QSizeF chevronFrame; // the chevron's frame
    double chevronGap;   // between caption and chevron
    double chevronExtra; // width a chevron adds to a chip
    double captionHeight;
    double iconGap;    // between icon frame and caption
    double iconExtra;  // the icon frame is this much wider than the icon
    double captionPad; // width beyond the caption of a chip without icon
    double iconPad;    // width beyond caption and icon of a chip with icon
    double borderWidth;
    // The stroke chip's line: picture width x scale, clamped, round caps, this long either side.
    QColor strokeColor;
    double strokeScale, strokeMin, strokeMax, strokeHalfLength;
    // The swatch chip's dot: three circles inset into a square centred in the chip.
    double swatchSquare, swatchRingInset, swatchFillInset, swatchStrokeInset, swatchStrokeWidth;
    QColor swatchRing;   // the white ring's fill
    QColor swatchStroke; // the hairline around the dot
};

inline const AnnotationChipStyle annotationChip {
    .iconTint = QColor(0x40, 0x56, 0x6a),
    .closeFill = QColor(0xf2, 0xf5, 0xf7),
    .pressedFill = withAlpha(Qt::black, 0.05),
    .chevronTint = QColor(0x8a, 0x99, 0xa6),
    .chevronIcon = 9,
    .chevronFrame = {9, 10},
    .chevronGap = 2,
    .chevronExtra = 12,
    .captionHeight = 15,
    .iconGap = 6,
    .iconExtra = 2,
    .captionPad = 24,
    .iconPad = 30,
    .borderWidth = 1,
    .strokeColor = QColor(0x40, 0x56, 0x6a),
    .strokeScale = 1536,
    .strokeMin = 2,
    .strokeMax = 10,
    .strokeHalfLength = 8,
    .swatchSquare = 20,
    .swatchRingInset = 0.5,
    .swatchFillInset = 3,
    .swatchStrokeInset = 1.5,
    .swatchStrokeWidth = 1,
    .swatchRing = Qt::white,
    .swatchStroke = withAlpha(QColor(0x14, 0x30, 0x49), 0.16),
};

// One state of the participant switch.
struct AllowToggleLook {
    QColor fill, border, track, tint;
    double knobX; // the knob's left edge in the track
    bool semibold;
};

struct AllowToggleStyle {
    AllowToggleLook off, on;
    double height, radius, borderWidth;
    double icon, captionFont, captionHeight;
    QSizeF track;
    double trackRadius;
    double knob, knobY, knobRadius;
    QColor knobFill;
    QColor knobShadow; // black at the shadow's opacity
    double knobShadowRadius;
    double compactWidth; // the whole switch without caption
    double captionExtra; // width beyond the caption with one
    double compactGap;   // icon to track without caption
    double captionGap;   // icon to caption and caption to track
};

inline const AllowToggleStyle allowToggle {
    .off = {Qt::white, QColor(0xe7, 0xee, 0xf1), QColor(0xdc, 0xe5, 0xea), InClassTokens::body(), 2, false},
    .on = {InClassTokens::tealSoft(), InClassTokens::tealLine(), InClassTokens::teal(), InClassTokens::tealDeep(), 13,
           true},
    .height = 36,
    .radius = 18,
    .borderWidth = 1,
    .icon = 16,
    .captionFont = 12,
    .captionHeight = 14,
    .track = {26, 15},
    .trackRadius = 7.5,
    .knob = 11,
    .knobY = 2,
    .knobRadius = 5.5,
    .knobFill = Qt::white,
    .knobShadow = withAlpha(Qt::black, 0.22),
    .knobShadowRadius = 2,
    .compactWidth = 66,
    .captionExtra = 72,
    .compactGap = 4,
    .captionGap = 6,
};

struct AnnotationRowStyle {
    BoxStyle capsule;  // radius: half the row's height at construction
    QColor shadow;     // black at the shadow's opacity
    double shadowBlur; // blur radius
    double shadowDrop; // the shadow falls this far below the capsule
    double spacing;
    QColor separator;
    double separatorHeight; // the longest a separator gets
    double menuGap, menuScreenMargin;
    double popoverGap; // between a popover and the chip it opens above
    BoxStyle popover;  // the popovers' white card
    int swatchColumns;
    double swatchSide, swatchPitch, swatchMargin, paletteWidth;
    BoxStyle swatchIdle;   // fill comes from the swatch's colour
    BoxStyle swatchChosen; // the same with the chosen mark
    QSizeF widthPicker;
    double presetSpacing, presetFont, presetTop, presetPadding;
    double previewGap, previewHeight, sideInset, sliderGap;
};

inline const AnnotationRowStyle annotationRow {
    .capsule = {InClassTokens::paper(), withAlpha(QColor(0x14, 0x30, 0x49), 0.08), 1, 0},
    .shadow = withAlpha(Qt::black, 0.24),
    .shadowBlur = 26,
    .shadowDrop = 8,
    .spacing = 2,
    .separator = QColor(0xe6, 0xed, 0xf1),
    .separatorHeight = 24,
    .menuGap = 4,
    .menuScreenMargin = 8,
    .popoverGap = 6,
    .popover = {Qt::white, Qt::transparent, 0, 12},
    .swatchColumns = 3,
    .swatchSide = 28,
    .swatchPitch = 38,
    .swatchMargin = 10,
    .paletteWidth = 124,
    .swatchIdle = {Qt::transparent, withAlpha(QColor(0x14, 0x30, 0x49), 0.16), 1, 14},
    .swatchChosen = {Qt::transparent, InClassTokens::tealDeep(), 2, 14},
    .widthPicker = {236, 118},
    .presetSpacing = 8,
    .presetFont = 13,
    .presetTop = 10,
    .presetPadding = 14,
    .previewGap = 8,
    .previewHeight = 22,
    .sideInset = 12,
    .sliderGap = 6,
};

struct StrokeWidthPreviewStyle {
    BoxStyle card;
    QColor line;
    double inset;    // the line's ends from the sides
    double headroom; // the line is at most the height less this
    double minWidth;
};

inline const StrokeWidthPreviewStyle strokeWidthPreview {
    .card = {QColor::fromRgbF(0.94f, 0.94f, 0.94f), Qt::transparent, 0, 4},
    .line = Qt::black,
    .inset = 6,
    .headroom = 4,
    .minWidth = 1.5,
};
