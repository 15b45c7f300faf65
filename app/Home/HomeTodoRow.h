#pragma once

#include <QString>

// One to-do lesson of the side column.
struct HomeTodoRow {
    QString title;
    QString meta;       // second line
    QString actionText; // at the right; "进入" is highlighted

    bool operator==(const HomeTodoRow &) const = default;
};
