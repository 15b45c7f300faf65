/*
 * Supplies the fixed table of score choices, running from 1 for the least satisfied to 3 for the
 * most, shared by all callers.
 */
#pragma once

#include <QString>

#include <array>
#include <cstdint>

// One score choice of the rating window.
struct LessonRatingScoreOption {
    std::int64_t score = 0;
    QString title;
    QString emoji;

    bool operator==(const LessonRatingScoreOption &) const = default;

    // The three choices, left to right.
    static const std::array<LessonRatingScoreOption, 3> &all();
};

inline const std::array<LessonRatingScoreOption, 3> &LessonRatingScoreOption::all()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::array<LessonRatingScoreOption, 3> options {{
        {1, QStringLiteral("不满意"), QStringLiteral("😡")},
        {2, QStringLiteral("满意"), QStringLiteral("😐")},
        {3, QStringLiteral("非常满意"), QStringLiteral("😍")},
    }};
    return options;
}
