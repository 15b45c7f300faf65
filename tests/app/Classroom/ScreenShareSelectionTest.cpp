/*
 * Checks that a share selection survives being written as a text key and read back, and that text
 * departing from the exact key form reads as no selection.
 */
#include "app/Classroom/ScreenShareSelection.h"

#include <gtest/gtest.h>

TEST(ScreenShareSelection, persistKeysRoundTrip)
{
    for (const ScreenShareSelection &selection :
         {ScreenShareSelection::display(0), ScreenShareSelection::display(69),
          ScreenShareSelection::window(18446744073709551615ULL), ScreenShareSelection::primaryScreen()}) {
        EXPECT_EQ(ScreenShareSelection::fromPersistKey(selection.persistKey()), selection)
            << selection.persistKey().toStdString();
    }
    // The round trip alone would pass with any matching pair of functions, so two keys are pinned
    // to their literal text.
    EXPECT_EQ(ScreenShareSelection::window(42).persistKey(), QStringLiteral("window:42"));
    EXPECT_EQ(ScreenShareSelection::primaryScreen().persistKey(), QStringLiteral("primaryScreen"));
}

TEST(ScreenShareSelection, refusesWhatIsNotAKey)
{
    // The window id ending in 616 is 2^64, one above the largest id the round trip accepts.
    const std::optional<QString> refused[] = {
        std::nullopt,
        QString(),
        QStringLiteral("display"),
        QStringLiteral("display:"),
        QStringLiteral(":5"),
        QStringLiteral("screen:5"),
        QStringLiteral("display:-5"),
        QStringLiteral("display:+5"),
        QStringLiteral("display: 5"),
        QStringLiteral("display:0x10"),
        QStringLiteral("window:18446744073709551616"),
        QStringLiteral("window:5:6"),
        QStringLiteral("primaryscreen"),
    };
    for (const auto &key : refused)
        EXPECT_FALSE(ScreenShareSelection::fromPersistKey(key).has_value())
            << key.value_or(QStringLiteral("<none>")).toStdString();
}
