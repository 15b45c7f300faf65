#pragma once

#include "app/Shared/InClassIcon.h"

#include <QString>

#include <array>

// The home tiles' actions, in tile order.
enum class HomeTileAction { quickMeeting, bookMeeting, replay, todo };

inline constexpr std::array<HomeTileAction, 4> allHomeTileActions {
    HomeTileAction::quickMeeting, HomeTileAction::bookMeeting, HomeTileAction::replay, HomeTileAction::todo};

QString homeTileLabel(HomeTileAction action);
InClassIcon homeTileIcon(HomeTileAction action);

// The window size that chooses the tile sizes.
struct HomeMetrics {
    double width = 1280;
    double height = 800;

    bool operator==(const HomeMetrics &) const = default;
};
