#pragma once

#include <QString>

enum class HomeCardChipStyle { normal, live, done };

// One chip of a card's meta line.
struct HomeCardChip {
    QString text;
    HomeCardChipStyle style = HomeCardChipStyle::normal;

    bool operator==(const HomeCardChip &) const = default;
};
