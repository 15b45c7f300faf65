#pragma once

// Colours and lengths of the stage's camera-off placeholder and its backdrops.

#include "app/Shared/Style/InClassStyles.h"

#include <array>

struct CameraOffPlaceholderStyle {
    QColor background;
    std::array<QColor, 6> avatarPalette;            // by the name's scalar sum mod 6; the last without a name
    double minDiameter, maxDiameter, diameterShare; // of the shorter side
    double deadBand;                                // diameter changes up to this are ignored
    double initialShare;                            // initial font size / diameter
    double glyphShare;                              // people glyph side / diameter
    double glyphIcon;
    TextStyle initial, name, hint, subHint;
    QColor hintIconTint;
    double hintIcon, hintSpacing;
    double afterAvatar, afterName, afterHint;
    double sideMargin;
};

inline const CameraOffPlaceholderStyle cameraOffPlaceholder {
    .background = QColor::fromRgbF(0.12f, 0.12f, 0.12f),
    .avatarPalette = {QColor::fromRgbF(0.184f, 0.435f, 0.710f), QColor::fromRgbF(0.290f, 0.373f, 0.659f),
                      QColor::fromRgbF(0.247f, 0.498f, 0.463f), QColor::fromRgbF(0.541f, 0.416f, 0.247f),
                      QColor::fromRgbF(0.541f, 0.290f, 0.333f), QColor::fromRgbF(0.333f, 0.376f, 0.431f)},
    .minDiameter = 44,
    .maxDiameter = 88,
    .diameterShare = 0.34,
    .deadBand = 0.5,
    .initialShare = 0.42,
    .glyphShare = 0.5,
    .glyphIcon = 22,
    .initial = {20, false, QColor::fromRgbF(1, 1, 1, 0.95f)},
    .name = {15, false, QColor::fromRgbF(0.95f, 0.95f, 0.95f, 0.92f)},
    .hint = {13, false, QColor::fromRgbF(0.62f, 0.62f, 0.62f)},
    .subHint = {13, false, QColor::fromRgbF(0.55f, 0.55f, 0.55f)},
    .hintIconTint = QColor::fromRgbF(0.62f, 0.62f, 0.62f),
    .hintIcon = 11,
    .hintSpacing = 5,
    .afterAvatar = 8,
    .afterName = 4,
    .afterHint = 4,
    .sideMargin = 8,
};

// A vertical gradient: colours at locations, top edge first (y down).
struct StageGradientStyle {
    std::vector<std::pair<double, QColor>> stops;
};

inline const StageGradientStyle stageGradient {{{0, InClassTokens::stageTop()}, {1, InClassTokens::stageBottom()}}};
// Clear at the top, darkening towards the bottom edge.
inline const StageGradientStyle dockScrim {{{0, Qt::transparent},
                                            {0.55, withAlpha(InClassTokens::stageTop(), 0.55)},
                                            {1, withAlpha(InClassTokens::stageTop(), 0.92)}}};
