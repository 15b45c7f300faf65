/*
 * Checks the three views that show who is speaking: the bars, the pulsing ring, and the badge that
 * swaps between a microphone icon and the bars. Animation is tested without real waiting, either
 * by moving the test clock or by setting an animation's current time, and then reading the
 * resulting height, scale or opacity. Starting a view shows it and adds its animations; stopping
 * it hides it, removes them and restores the rest values. The badge tests drive those states
 * through its inputs and then look at rendered pixels.
 */
#include "app/Shared/PassThroughViews.h"
#include "app/Shared/SpeakingMicBadgeView.h"
#include "app/Shared/SpeakingPulseRingView.h"
#include "app/Shared/SpeakingWaveView.h"
#include "tests/app/PixelProbe.h"
#include "tests/fixtures/AnimationTime.h"

#include <QVariantAnimation>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using State = SpeakingMicBadgeView::State;

TEST(SpeakingWaveViewTest, BarsRiseAndFallOutOfPhaseWhileRunning)
{
    AnimationTime time;
    SpeakingWaveView wave;
    EXPECT_EQ(wave.sizeHint(), QSize(13, 12));
    wave.resize(wave.sizeHint());
    EXPECT_TRUE(wave.isHidden());
    for (int i = 0; i < 3; ++i) {
        // Bars 3 wide start every 5, so the last one ends at 13, the full width. At rest they are
        // 4 high and stand on the lower edge at 12.
        EXPECT_EQ(wave.barRect(i), QRectF(i * 5, 8, 3, 4)) << i;
        EXPECT_EQ(wave.barAnimations(i).animation(SpeakingWaveView::waveKey), nullptr);
    }

    wave.setActive(true);
    EXPECT_FALSE(wave.isHidden());
    const QAbstractAnimation *first = wave.barAnimations(0).animation(SpeakingWaveView::waveKey);
    ASSERT_NE(first, nullptr);
    // Activating a running wave must keep the same animation object, since a new one would make
    // the bars jump.
    wave.setActive(true);
    EXPECT_EQ(wave.barAnimations(0).animation(SpeakingWaveView::waveKey), first);
    for (int i = 0; i < 3; ++i) {
        const auto *cycle =
            qobject_cast<const QVariantAnimation *>(wave.barAnimations(i).animation(SpeakingWaveView::waveKey));
        ASSERT_NE(cycle, nullptr);
        // A loop count of -1 repeats until the animation is stopped.
        EXPECT_EQ(cycle->loopCount(), -1);
        EXPECT_EQ(cycle->duration(), 900);
        EXPECT_EQ(cycle->currentTime(), i * 300) << i;
    }

    // Bar 0 rises from 4 to 12 over 0.45 s and falls back over the next 0.45 s; each later bar is
    // 0.3 s ahead in the same cycle.
    const auto heightAt = [&](int bar, int ms) {
        auto *cycle = qobject_cast<QVariantAnimation *>(wave.barAnimations(bar).animation(SpeakingWaveView::waveKey));
        cycle->setCurrentTime(ms);
        return wave.barHeight(bar);
    };
    EXPECT_DOUBLE_EQ(heightAt(0, 0), 4);
    EXPECT_DOUBLE_EQ(heightAt(0, 225), 8);
    EXPECT_DOUBLE_EQ(heightAt(0, 450), 12);
    EXPECT_DOUBLE_EQ(heightAt(0, 675), 8);
    // The fall mirrors the rise, so 1 ms before the end of the cycle equals 1 ms after its start.
    EXPECT_DOUBLE_EQ(heightAt(0, 899), heightAt(0, 1));
    EXPECT_LT(heightAt(0, 100), 8 - 1); // eased: slow out of the rest height
    // Puts bar 0 back at the start of its cycle before the clock moves.
    heightAt(0, 0);

    // Bar 1 began at 300 ms, so 150 ms later it is at 450 ms, the peak.
    time.advance(150);
    EXPECT_DOUBLE_EQ(wave.barHeight(1), heightAt(0, 450));
    EXPECT_EQ(wave.barRect(1).bottom(), 12);

    wave.setActive(false);
    EXPECT_TRUE(wave.isHidden());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(wave.barHeight(i), 4);
        EXPECT_EQ(wave.barAnimations(i).animation(SpeakingWaveView::waveKey), nullptr);
    }
}

TEST(SpeakingPulseRingViewTest, PulsesOutwardWhileFadingAndStopsCleanly)
{
    AnimationTime time;
    SpeakingPulseRingView ring;
    ring.setCircleGeometry(QRect(10, 10, 44, 44));
    // The view reaches 8 beyond the circle on each side: 10 - 8 = 2 and 44 + 16 = 60. That margin
    // is the room the ring grows into.
    EXPECT_EQ(ring.geometry(), QRect(2, 2, 60, 60));
    EXPECT_EQ(ring.ringRect(), QRectF(9, 9, 42, 42));
    EXPECT_TRUE(ring.isHidden());
    EXPECT_EQ(ring.ringOpacity(), 0);

    ring.setActive(true);
    EXPECT_FALSE(ring.isHidden());
    // Advancing by nothing lets the animations apply their start values.
    time.advance(0);
    EXPECT_DOUBLE_EQ(ring.ringScale(), 1.0);
    EXPECT_DOUBLE_EQ(ring.ringOpacity(), 0.75);
    time.advance(1500 - 1);
    EXPECT_NEAR(ring.ringScale(), 1.28, 0.001);
    EXPECT_NEAR(ring.ringOpacity(), 0, 0.001);
    // This is 375 ms into the second cycle, a quarter of 1500: the scale is 1 + 0.28 / 4 = 1.07
    // and the opacity 0.75 x 3 / 4 = 0.5625.
    time.advance(1 + 375);
    EXPECT_DOUBLE_EQ(ring.ringScale(), 1.07);
    EXPECT_DOUBLE_EQ(ring.ringOpacity(), 0.5625);

    // The widest ring fits the view: its painted pixels never touch the view's edge.
    time.advance(1500 - 375 - 100);
    ring.resize(ring.size());
    const QImage image = renderWidget(ring);
    const QRect painted = paintedBounds(image);
    ASSERT_FALSE(painted.isEmpty());
    // One pixel inside the 60 x 60 view on every side.
    EXPECT_TRUE(QRect(1, 1, 58, 58).contains(painted));

    ring.setActive(false);
    EXPECT_TRUE(ring.isHidden());
    EXPECT_EQ(ring.animations().animation(SpeakingPulseRingView::pulseKey), nullptr);
    EXPECT_EQ(ring.ringOpacity(), 0);
}

TEST(SpeakingMicBadgeViewTest, FollowsTheMicrophoneAndSpeakingState)
{
    // Before the first update the microphone state is not known, and the badge stays hidden.
    SpeakingMicBadgeView badge(true);
    EXPECT_EQ(badge.state(), State::unknown);
    EXPECT_TRUE(badge.isHidden());

    badge.update(true, false);
    EXPECT_EQ(badge.state(), State::on);
    EXPECT_FALSE(badge.isHidden());
    EXPECT_FALSE(badge.iconView().isHidden());
    EXPECT_EQ(badge.iconView().image()->icon(), InClassIcon::mic);
    EXPECT_EQ(*badge.iconView().contentTint(), SpeakingSpec::tint());

    // Without a microphone state the speaking flag counts for nothing, whether true or false.
    badge.update(std::nullopt, true);
    EXPECT_EQ(badge.state(), State::unknown);
    EXPECT_TRUE(badge.isHidden());
    badge.update(std::nullopt, false);
    EXPECT_EQ(badge.state(), State::unknown);

    // The wave takes the icon's place while speaking.
    badge.update(true, true);
    EXPECT_EQ(badge.state(), State::speaking);
    EXPECT_TRUE(badge.iconView().isHidden());
    EXPECT_TRUE(badge.wave().isRunning());

    // Leaving the speaking state must also stop the wave, which puts its bars back to 4.
    badge.update(true, false);
    EXPECT_EQ(badge.state(), State::on);
    EXPECT_FALSE(badge.wave().isRunning());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(badge.wave().barHeight(i), 4);

    // Speaking with the microphone off shows as muted.
    badge.update(false, true);
    EXPECT_EQ(badge.state(), State::muted);
    EXPECT_EQ(badge.iconView().image()->icon(), InClassIcon::micOff);
    EXPECT_EQ(*badge.iconView().contentTint(), SpeakingSpec::mutedTint());
    EXPECT_FALSE(badge.wave().isRunning());
}

TEST(SpeakingMicBadgeViewTest, CapsuleAndPlainBadgesDrawTheirPartsInside)
{
    SpeakingMicBadgeView capsule(true);
    EXPECT_EQ(capsule.sizeHint(), QSize(23, 18));
    capsule.resize(capsule.sizeHint());
    capsule.setState(State::speaking);
    // The 13 x 12 wave is centred in 23 x 18: (23 - 13) / 2 = 5 and (18 - 12) / 2 = 3.
    EXPECT_EQ(capsule.wave().geometry(), QRect(5, 3, 13, 12));
    QImage image = renderWidget(capsule);
    // A dark pill: its corner pixel is empty, its middle dark, with the wave's teal bars on it.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_TRUE(closeTo(image.pixelColor(2, 9), over(withAlpha(Qt::black, 0.55), Qt::black), 255) &&
                image.pixelColor(2, 9).alpha() > 100);
    EXPECT_GT(countPixels(image, SpeakingSpec::tint(), 60), 6);

    capsule.setState(State::muted);
    EXPECT_EQ(capsule.iconView().geometry().size(), QSize(11, 11));
    image = renderWidget(capsule);
    // The icon is seen through to the translucent pill, so the expected colour is the muted tint
    // blended over it.
    EXPECT_GT(countPixels(image, over(SpeakingSpec::mutedTint(), withAlpha(Qt::black, 0.55)), 80), 3);

    SpeakingMicBadgeView plain(false);
    EXPECT_EQ(plain.sizeHint(), QSize(13, 11));
    plain.resize(plain.sizeHint());
    plain.setState(State::on);
    image = renderWidget(plain);
    // Opposite corners are empty because the plain badge has no pill behind its icon.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(12, 10).alpha(), 0);
    EXPECT_GT(countPixels(image, SpeakingSpec::tint(), 80), 3);
    plain.setState(State::speaking);
    // QRect::bottom() is the last row inside, so 10 is the limit in a badge 11 high, although the
    // wave by itself asks for 12.
    EXPECT_LE(plain.wave().geometry().bottom(), 10);
}

} // namespace
