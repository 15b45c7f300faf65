#pragma once

#include <QString>

// The two texts of a card's time block.
struct HomeCardTimeText {
    QString hourMinute; // the large time text
    QString day;        // the small line under it; may be empty

    bool operator==(const HomeCardTimeText &) const = default;
};
