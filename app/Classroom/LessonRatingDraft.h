#pragma once

#include <QStringList>

#include <cstdint>

// What a successful rating sent, handed back to whoever opened the window.
struct LessonRatingDraft {
    std::int64_t score = 0;
    QStringList tags; // in the offered list's order
    QString comment;

    bool operator==(const LessonRatingDraft &) const = default;
};
