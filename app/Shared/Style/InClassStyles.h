#pragma once

// Style structs of the in-class kit's custom-painted widgets: every colour and length a paint or
// layout pass uses comes from one of these, never from a literal in the widget. Variants copy a
// base and override a few fields.

#include "app/Shared/Style/InClassTokens.h"

#include <QColor>
#include <QMargins>
#include <QPointF>

#include <array>
#include <optional>

inline QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// A filled, optionally bordered rounded box; the border lies inside the box.
struct BoxStyle {
    QColor fill = Qt::transparent;
    QColor border = Qt::transparent;
    double borderWidth = 0;
    double radius = 0; // clamped to half the shorter side
};

struct FocusRingStyle {
    double inset;     // from the widget's edge
    double width;     // line width
    double minRadius; // the ring's corner radius is max(height / 2 - inset, minRadius)
    QColor color;
};

struct IconOnlyButtonStyle {
    double cornerRadius = 0;  // of the fill and ring
    double borderWidth = 0;   // ring width (its colour is state, set by the owner)
    double iconPadding = 2;   // the icon sits in a square of icon size + padding
    double hoverBlend = 0.06; // fill blended this far toward hoverToward while hovered
    QColor hoverToward = Qt::white;
    double pressedScale = 0.95;       // the whole button shrinks to this while pressed
    int pressMs = 80;                 // to and from pressedScale
    double disabledIconOpacity = 0.4; // a disabled button dims its icon
    std::optional<FocusRingStyle> focusRing = FocusRingStyle {2, 2, 3, InClassTokens::teal()};
};

// The borderless icon button as the videos panel uses it on its own (its chevrons).
inline const IconOnlyButtonStyle iconOnlyButton {.cornerRadius = 7};

// The round button of a dock control of the given size.
inline IconOnlyButtonStyle controlCircleButton(const InClassTokens::ControlSize &size)
{
    IconOnlyButtonStyle st;
    st.cornerRadius = size.circle / 2;
    st.borderWidth = 1;
    return st;
}

// The "more" control is a plain button in the circle's looks: no hover, press or focus feedback.
inline IconOnlyButtonStyle moreBarButton(const InClassTokens::ControlSize &size)
{
    IconOnlyButtonStyle st = controlCircleButton(size);
    st.hoverBlend = 0;
    st.pressedScale = 1;
    st.focusRing.reset();
    return st;
}

// Fill, icon tint and ring of a dock control in one state.
struct ControlLook {
    QColor fill;
    QColor tint;
    QColor ring;
};

struct ControlCellStyle {
    ControlLook normal; // also the look of panelOpen, which adds the panel dot
    ControlLook on;
    ControlLook off;
    ControlLook danger;
    QColor caption;
    double minCaptionFont;
    double spacing;  // between circle and caption
    QMargins insets; // of the cell around circle and caption
    BoxStyle dot;    // unread and panel dots
    double dotSide;
    double dotOutset; // the dot reaches this far past the circle's top and trailing edges

    const ControlLook &look(InClassControlState state) const
    {
        switch (state) {
        case InClassControlState::on:
            return on;
        case InClassControlState::off:
            return off;
        case InClassControlState::danger:
            return danger;
        case InClassControlState::normal:
        case InClassControlState::panelOpen:
            break;
        }
        return normal;
    }
};

inline const ControlCellStyle controlCell {
    .normal = {InClassTokens::chrome(), InClassTokens::chromeForeground(), InClassTokens::circleBorder()},
    .on = {InClassTokens::teal(), Qt::white, withAlpha(Qt::white, 0.2)},
    .off = {InClassTokens::dangerSoft(), InClassTokens::dangerIcon(), InClassTokens::dangerLine()},
    .danger = {InClassTokens::danger(), Qt::white, withAlpha(Qt::white, 0.2)},
    .caption = InClassTokens::label(),
    .minCaptionFont = 11,
    .spacing = 5,
    .insets = QMargins(10, 0, 10, 0),
    .dot = {InClassTokens::tealBright(), InClassTokens::stageTop(), 2, 4},
    .dotSide = 8,
    .dotOutset = 1,
};

struct DockShadowStyle {
    QColor color; // alpha is the shadow's opacity
    double blurRadius;
    QPointF offset; // y downwards
};

struct InClassDockStyle {
    BoxStyle box; // its radius is set from the size set's bar
    std::optional<DockShadowStyle> shadow;
};

inline const InClassDockStyle glassDock {
    .box = {InClassTokens::glass(), withAlpha(Qt::white, 0.1), 1, 0},
    .shadow = DockShadowStyle {withAlpha(Qt::black, 0.55), 30, QPointF(0, 14)},
};
// Its own dark fill, close to but not the glass colour; no shadow.
inline const InClassDockStyle solidDock {
    .box = {withAlpha(QColor(0x0A1A29), 0.92), InClassTokens::circleBorder(), 1, 0},
    .shadow = std::nullopt,
};

struct TextStyle {
    double size;
    bool semibold;
    QColor color;
};

struct VideosHeaderStyle {
    TextStyle grip, title, count;
    QColor chevronTint;
    double chevronIcon;
    double chevronSide;
    double edgeInset; // grip from the leading edge, chevron from the trailing edge
    double gap;       // between grip, title, count and chevron
};

inline const VideosHeaderStyle videosHeader {
    .grip = {14, false, QColor(0x6F8798)},
    .title = {12.5, true, QColor(0xDCEBF4)},
    .count = {11.5, false, QColor(0x8FA6B4)},
    .chevronTint = QColor(0xAFC7D4),
    .chevronIcon = 15,
    .chevronSide = 26,
    .edgeInset = 4,
    .gap = 6,
};

struct VideosCapsuleStyle {
    double width;
    TextStyle grip, count;
    BoxStyle camBadge;
    double camBadgeSide;
    double camIcon;
    QColor camIconTint;
    BoxStyle camDot;
    double camDotSide;
    double camDotOutset; // past the badge's trailing and bottom edges
    TextStyle avatar;    // its colour is replaced per avatar
    std::array<QColor, 4> avatarFills;
    std::array<QColor, 4> avatarInks;
    QColor avatarBorder;
    double avatarSide;
    double avatarSpacing;
    QColor expandTint;
    double expandIcon;
    double expandWidth, expandHeight;
    // Vertical gaps, top to bottom.
    double topInset, gripToBadge, badgeToCount, countToAvatars, avatarsToExpand, bottomInset;
};

inline const VideosCapsuleStyle videosCapsule {
    .width = 58,
    .grip = {14, false, QColor(0x6F8798)},
    .count = {10.5, true, QColor(0x8FA6B4)},
    .camBadge = {withAlpha(InClassTokens::teal(), 0.16), withAlpha(InClassTokens::teal(), 0.24), 1, 9},
    .camBadgeSide = 28,
    .camIcon = 14,
    .camIconTint = InClassTokens::tealBright(),
    .camDot = {InClassTokens::tealBright(), InClassTokens::stageTop(), 2, 3.5},
    .camDotSide = 7,
    .camDotOutset = 2,
    .avatar = {13, true, Qt::black},
    .avatarFills = {QColor(0xDCEBF6), QColor(0xDFF4EE), QColor(0xE9E6F6), QColor(0xF6E6E1)},
    .avatarInks = {QColor(0x3C5E78), QColor(0x2F6B5C), QColor(0x5A4E7C), QColor(0x7A4E44)},
    .avatarBorder = withAlpha(Qt::white, 0.16),
    .avatarSide = 34,
    .avatarSpacing = 4,
    .expandTint = QColor(0xAFC7D4),
    .expandIcon = 14,
    .expandWidth = 26,
    .expandHeight = 22,
    .topInset = 8,
    .gripToBadge = 6,
    .badgeToCount = 5,
    .countToAvatars = 6,
    .avatarsToExpand = 6,
    .bottomInset = 8,
};

struct CornerBracketsStyle {
    QColor color;
    double inset;
    double length; // longest arm; shorter when the view is small
    double lineWidth;
};

inline const CornerBracketsStyle cornerBrackets {QColor::fromRgbF(0.98f, 0.25f, 0.21f), 8, 26, 4};

// The two colours of the speaking indicators.
namespace SpeakingSpec {
inline const QColor &tint()
{
    return InClassTokens::teal();
} // wave, ring, open microphone
inline const QColor &mutedTint()
{
    return InClassTokens::dangerIcon();
} // muted microphone
} // namespace SpeakingSpec

struct SpeakingWaveStyle {
    double width, height; // natural size
    double barWidth, barRadius;
    double barPitch;       // from one bar's centre to the next
    double firstBarCentre; // from the leading edge
    double restHeight, peakHeight;
    int riseMs;      // one way; the bar then falls back as long
    int phaseStepMs; // each bar starts its cycle this much later than the previous
};

inline const SpeakingWaveStyle speakingWave {13, 12, 3, 1.5, 5, 1.5, 4, 12, 450, 300};

struct SpeakingPulseStyle {
    double lineWidth;
    double inset; // of the ring inside the circle it is pinned to
    double fromScale, toScale;
    double fromOpacity, toOpacity;
    int periodMs;
};

inline const SpeakingPulseStyle speakingPulse {2, 1, 1.0, 1.28, 0.75, 0.0, 1500};

struct SpeakingBadgeStyle {
    double capsuleWidth, capsuleHeight;
    double plainWidth, plainHeight;
    QColor capsuleFill; // radius is half the height
    double icon;
    double waveBelowCentre; // the wave's bottom edge lies this far below the badge's centre line
};

inline const SpeakingBadgeStyle speakingBadge {23, 18, 13, 11, withAlpha(Qt::black, 0.55), 11, 6};
