// The end-of-class choice check in process, on virtual time for the classroom's timers and the
// dialog's animations: a working dialog meets all fourteen expectations; a card left at 0.999, a
// lingering animation and a watchdog later than the check's wait each fail theirs. The real
// executable runs it under X (SelfCheckDesktopTest).
#include "app/Snapshot/EndChoiceSelfCheck.h"

#include "app/Classroom/ViewController/ClassroomEndChoice.h"
#include "tests/app/Classroom/ClassroomHarness.h"
#include "tests/fixtures/AnimationTime.h"

#include <QVariantAnimation>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace qv::test;

TEST(EndChoiceSelfCheck, AWorkingDialogPassesAndEachBrokenPartFailsItsExpectations)
{
    const QString lingerKey = QStringLiteral("qv.endchoice.card.linger");
    struct Case {
        const char *name;
        // Runs inside the check's wait number `wait` (1 to 4), once the part of the wait before it passed.
        std::function<void(ClassroomEndChoiceDialog &, int wait)> breakPart;
        QStringList failures;
    };
    const Case cases[] {
        {"working", {}, {}},
        {"card left at 0.999",
         [](ClassroomEndChoiceDialog &d, int wait) {
             if (wait == 1)
                 d.cardEffect().setOpacity(0.999);
         },
         {QStringLiteral("入场动画播完后卡片仍然可见(card=1.0 layer=0.999)")}},
        {"a lingering animation",
         [&](ClassroomEndChoiceDialog &d, int wait) {
             if (wait != 1)
                 return;
             auto linger = std::make_unique<QVariantAnimation>();
             linger->setStartValue(0.0);
             linger->setEndValue(1.0);
             linger->setDuration(5000);
             d.animations().add(lingerKey, std::move(linger)).start();
         },
         {QStringLiteral("入场动画已收尾(残留 animationKeys=[\"card:qv.endchoice.card.linger\"])")}},
        {"a watchdog due after the check's wait",
         [](ClassroomEndChoiceDialog &d, int wait) {
             // Re-armed 0.4 s into the 0.9 s wait, it fires 1.0 s after the check armed it.
             if (wait == 4)
                 d.armVisibilityWatchdog();
         },
         {QStringLiteral("卡片不可见时看门狗把窗口收掉"), QStringLiteral("卡片不可见时看门狗恢复点击穿透"),
          QStringLiteral("看门狗收窗后控制器状态已复位")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AnimationTime animations;
        ClassroomHarness h;
        auto classroom = h.open(EndChoiceSelfCheck::sampleLaunch(), false);
        QStringList lines;
        int waits = 0;
        const auto advance = [&](std::chrono::milliseconds span) {
            for (std::chrono::milliseconds passed {0}; passed < span; passed += 10ms) {
                animations.advance(10);
                h.advance(10ms, 10ms);
            }
        };
        const EndChoiceSelfCheck::Outcome outcome = EndChoiceSelfCheck::check(
            *classroom,
            [&](std::chrono::milliseconds span) {
                ++waits;
                const std::chrono::milliseconds first = waits == 4 ? 400ms : span / 2;
                advance(first);
                if (c.breakPart)
                    c.breakPart(*classroom->endChoice().window(), waits);
                advance(span - first);
            },
            [&](const QString &line) { lines << line; });
        ASSERT_TRUE(outcome.built);
        EXPECT_EQ(waits, 4);
        EXPECT_EQ(outcome.tally.checks, 14);
        EXPECT_EQ(outcome.tally.failures, c.failures) << lines.join('\n').toStdString();
        EXPECT_EQ(lines.size(), 14);
        for (const QString &failure : c.failures)
            EXPECT_TRUE(lines.contains(QStringLiteral("❌ ") + failure));
        EXPECT_TRUE(lines.contains(QStringLiteral("✅ 窗口层级 = screenSaver+2(压得住标注层/控制栏)")));
        if (!c.failures.isEmpty())
            EXPECT_EQ(outcome.tally.failureText(),
                      QStringLiteral("失败 %1/14 项:").arg(c.failures.size()) + c.failures.join(QStringLiteral(" / ")));
    }
}

} // namespace
