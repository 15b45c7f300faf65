#pragma once

#include <QString>

// One recent replay of the side column.
struct HomeRecentRow {
    QString title;
    QString meta;         // second line
    QString durationText; // at the right

    bool operator==(const HomeRecentRow &) const = default;
};
