#pragma once

#include <QStringList>

#include <cstdint>

// The service tags a rating may carry, in display order: the negative list goes with score 1,
// the positive one with every other score.
struct LessonRatingTags {
    static const QStringList ratingTagsPositive;
    static const QStringList ratingTagsNegative;

    static const QStringList &offered(std::int64_t score)
    {
        return score == 1 ? ratingTagsNegative : ratingTagsPositive;
    }
};

inline const QStringList LessonRatingTags::ratingTagsPositive {
    QStringLiteral("认真负责"), QStringLiteral("因材施教"), QStringLiteral("会抓重点"), QStringLiteral("表达清晰"),
    QStringLiteral("提前备课"), QStringLiteral("考点精准"), QStringLiteral("亲和力强"), QStringLiteral("感染力强"),
    QStringLiteral("互动性强"), QStringLiteral("效果显著"), QStringLiteral("高颜值"),   QStringLiteral("幽默风趣"),
};

inline const QStringList LessonRatingTags::ratingTagsNegative {
    QStringLiteral("逻辑混乱"), QStringLiteral("枯燥乏味"), QStringLiteral("经验不足"),   QStringLiteral("敷衍了事"),
    QStringLiteral("心不在焉"), QStringLiteral("沟通生硬"), QStringLiteral("互动性差"),   QStringLiteral("言语不当"),
    QStringLiteral("仪表邋遢"), QStringLiteral("负能量多"), QStringLiteral("学不到东西"), QStringLiteral("时间观念差"),
};
