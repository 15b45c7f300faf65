// The in-class design-token check in process: the kit as built meets every expectation and
// reports 60; compact chips put back to their regular size fail the round-chip expectation once,
// whatever the number of chips, and a second broken part joins the detail with ";". The colour
// forms the messages use. The real executable runs it under X (SelfCheckDesktopTest).
#include "app/Snapshot/ClassroomUIV2Check.h"

#include "app/Shared/AnnotationChipView.h"
#include "app/Shared/AnnotationToolRow.h"

#include <gtest/gtest.h>

namespace {

using namespace ClassroomUIV2Check;

TEST(ClassroomUIV2Check, TheKitAsBuiltPassesWithSixtyReported)
{
    const Result result = ClassroomUIV2Check::run();
    EXPECT_TRUE(result.passed) << result.detail.toStdString();
    EXPECT_EQ(result.checks, 60);
    EXPECT_EQ(result.detail, QStringLiteral("checks=60 全过"));
}

TEST(ClassroomUIV2Check, WideCompactChipsFailOnceAndFailuresJoinWithSemicolons)
{
    const QString round = QStringLiteral("紧凑档工具位应是 30 圆(无文字)");
    const QString widthLabel = QStringLiteral("紧凑档线宽位应保留图形预览、不显示文字");
    struct Case {
        const char *name;
        int wideChips;
        bool widthCaption;
        QString detail;
    };
    const Case cases[] {
        {"one chip too wide", 1, false, QStringLiteral("checks=60 失败:") + round},
        {"every chip too wide", 6, false, QStringLiteral("checks=60 失败:") + round},
        {"chips too wide and a width caption", 6, true, QStringLiteral("checks=60 失败:") + round + ";" + widthLabel},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Parts parts;
        parts.compacted = [&](AnnotationToolRow &host) {
            for (int i = 0; i < c.wideChips; ++i)
                host.toolChips()[i]->applyStyle(InClassTokens::TraySize::regular, true);
            if (c.widthCaption)
                host.widthChip()->applyStyle(InClassTokens::TraySize::compact, true);
        };
        const Result result = run(parts);
        EXPECT_FALSE(result.passed);
        EXPECT_EQ(result.checks, 60);
        EXPECT_EQ(result.detail, c.detail);
    }
}

TEST(ClassroomUIV2Check, HexRoundsHalvesAwayAndSameColourMindsAlpha)
{
    EXPECT_EQ(hex(QColor(0x00, 0x91, 0xDB)), QStringLiteral("#0091DB"));
    EXPECT_EQ(hex(QColor()), QStringLiteral("?"));
    EXPECT_EQ(hex(QColor::fromHsv(0, 0, 255)), QStringLiteral("#FFFFFF"));
    EXPECT_TRUE(sameColor(QColor(Qt::white), QColor::fromHsv(0, 0, 255)));
    EXPECT_FALSE(sameColor(QColor(255, 255, 255, 51), QColor(Qt::white)));
    EXPECT_FALSE(sameColor(QColor(), QColor()));
    EXPECT_FALSE(sameColor(QColor(10, 10, 10), QColor(11, 10, 10)));
}

} // namespace
