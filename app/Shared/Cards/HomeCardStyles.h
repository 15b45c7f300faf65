#pragma once

#include "app/Shared/Cards/HomeCardActionButtonStyle.h"
#include "app/Shared/Cards/HomeCardChip.h"

#include <QColor>

#include <optional>

// Looks of the card kit's painted pieces: chips, action buttons, the card itself.

struct HomeChipLook {
    QColor fill;
    QColor text;
    std::optional<QColor> border;
};

struct HomeChipStyle {
    double radius = 6;
    double borderWidth = 1;
    double padding = 16; // added to the text width
};
inline const HomeChipStyle homeChipStyle;

const HomeChipLook &homeChipLook(HomeCardChipStyle style);

struct HomeActionLook {
    QColor fill;
    QColor hotFill; // while hovered and enabled
    QColor text;
    std::optional<QColor> border;
};

struct HomeActionButtonMetrics {
    double padding = 22; // added to the label width
    double height = 30;
    double borderWidth = 1;
    double disabledAlpha = 0.45;
};
inline const HomeActionButtonMetrics homeActionButtonMetrics;

const HomeActionLook &homeActionLook(HomeCardActionButtonStyle style);

struct HomeCardStyle {
    double radius = 20;
    double borderWidth = 1;
};
inline const HomeCardStyle homeCardStyle;
