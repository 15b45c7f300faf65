/*
 * Tests the video tile and the two button widgets of the room views. A participant, built by
 * person() with chosen metadata, track and mute flag, goes into the tile's configure(), which
 * settles whether the video or the placeholder shows and sets the labels, microphone badge and
 * frame. A second test counts how often the tile really passes a track to its video view. The
 * button tests send hover events and clicks directly, with no real pointer involved.
 */
#include "app/RoomViews/MeetingNativeVideoTileView.h"

#include "app/RoomViews/MeetingNativeActionButton.h"
#include "app/RoomViews/MeetingNativeAvatarView.h"
#include "app/RoomViews/MeetingNativeCircleIconButton.h"
#include "app/Shared/SpeakingMicBadgeView.h"
#include "livekit/LocalVideoTrack.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Json = qv::json::Json;
using Mirror = livekit::VideoView::MirrorMode;
using Badge = SpeakingMicBadgeView::State;

// A buffer track needs no camera device, so the tests run anywhere. Each call makes a new object,
// which the hand-off test depends on.
std::shared_ptr<livekit::VideoTrack> cameraTrack()
{
    return livekit::LocalVideoTrack::createBufferTrack("camera", livekit::TrackSource::Camera, {640, 480}, 30);
}

// The identity is fixed at 42 because the avatar check hashes that same string. The microphone is
// never muted, so the badge differs between cases only through speaking, the info flag or a
// missing participant.
MeetingNativeParticipant person(Json metadata, std::shared_ptr<livekit::VideoTrack> track, bool muted)
{
    MeetingNativeParticipant p;
    p.identity = QStringLiteral("42");
    p.name = QStringLiteral("王五");
    p.metadata = std::move(metadata);
    p.cameraTrack = std::move(track);
    p.cameraMuted = muted;
    p.micMuted = false;
    return p;
}

TEST(MeetingNativeVideoTileViewTest, SetUps)
{
    const auto track = cameraTrack();
    // Video needs a track that is not muted. Without video, the standby line asks for camOn to be
    // the JSON Boolean true: 1 and "true" don't count. Speaking makes the border teal and 2 wide.
    // Without info the frame has width and radius 0 and the badge is unknown, yet the border
    // colour still turns teal.
    const struct {
        const char *what;
        std::optional<MeetingNativeParticipant> participant;
        QString role;
        bool speaking, showsInfo;
        bool video, standby;
        QString roleText;
        Badge badge;
        double borderWidth, radius;
        bool teal;
    } cases[] = {
        {"live camera", person(Json::object(), track, false), "host", false, true, true, false, "主持人", Badge::on, 1,
         12, false},
        {"muted track, camOn true: the standby line", person(Json {{"camOn", true}}, track, true), "admin", false, true,
         false, true, "管理员", Badge::on, 1, 12, false},
        {"no track, camOn true", person(Json {{"camOn", true}}, nullptr, false), "participant", true, true, false, true,
         "", Badge::speaking, 2, 12, true},
        {"camOn 1 is no Boolean", person(Json {{"camOn", 1}}, nullptr, false), "host", false, true, false, false,
         "主持人", Badge::on, 1, 12, false},
        {"camOn text", person(Json {{"camOn", "true"}}, nullptr, false), "host", false, true, false, false, "主持人",
         Badge::on, 1, 12, false},
        {"no camOn", person(Json::object(), track, true), "host", false, true, false, false, "主持人", Badge::on, 1, 12,
         false},
        {"without info, speaking: teal but no frame", person(Json::object(), track, false), "host", true, false, true,
         false, "主持人", Badge::unknown, 0, 0, true},
        {"no participant", std::nullopt, "host", false, true, false, false, "主持人", Badge::unknown, 1, 12, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MeetingNativeVideoTileView tile;
        tile.resize(320, 240);
        // isVisible() is true only when the parents are visible too, so the tile has to be shown
        // before the checks below mean anything.
        tile.show();
        // Gives the avatar a known colour beforehand, so that an avatar left alone can be told
        // from one that was reset.
        tile.avatar().configure(QStringLiteral("before"), QStringLiteral("前"));
        // An empty optional becomes a null pointer, the tile's form of no participant. Name and
        // role are separate arguments and are displayed even then.
        tile.configure(c.participant ? &*c.participant : nullptr, QStringLiteral("王五"), c.role, c.speaking,
                       Mirror::Auto, c.showsInfo);
        EXPECT_EQ(tile.videoView().isVisible(), c.video);
        EXPECT_EQ(tile.placeholder().isVisible(), !c.video);
        EXPECT_EQ(tile.videoView().track() != nullptr, c.video);
        EXPECT_EQ(tile.standbyLabel().isVisible(), c.standby);
        // The text stays in place even when the line is hidden; the cases switch its visibility.
        EXPECT_EQ(tile.standbyLabel().text(), "视频已开 · 等待连接");
        EXPECT_EQ(tile.roleLabel().text(), c.roleText);
        EXPECT_EQ(tile.roleLabel().isHidden(), c.roleText.isEmpty());
        EXPECT_EQ(tile.nameLabel().text(), "王五");
        EXPECT_EQ(tile.infoPill().isVisible(), c.showsInfo);
        EXPECT_EQ(tile.micBadge().state(), c.badge);
        EXPECT_EQ(tile.frame().borderWidth, c.borderWidth);
        EXPECT_EQ(tile.frame().radius, c.radius);
        EXPECT_EQ(tile.frame().border == InClassTokens::teal(), c.teal);
        EXPECT_EQ(tile.speaking(), c.speaking);
        // None of the metadata above has a hand entry, so the raised hand must stay hidden.
        EXPECT_TRUE(tile.handLabel().isHidden());
        // With a participant the avatar is theirs; without one it stays as it was.
        EXPECT_EQ(tile.avatar().fill(),
                  MeetingNativeTheme::avatarColor(c.participant ? QStringLiteral("42") : QStringLiteral("before")));
    }
}

TEST(MeetingNativeVideoTileViewTest, ATrackIsHandedOnlyWhenItIsAnotherObject)
{
    MeetingNativeVideoTileView tile;
    auto p = person(Json::object(), cameraTrack(), false);
    tile.configure(&p, "a", "host", false, Mirror::Mirror, false);
    // Speaking changes but the track doesn't: the tile must update without passing the track on
    // again.
    tile.configure(&p, "a", "host", true, Mirror::Mirror, false);
    EXPECT_EQ(tile.trackHandOffs(), 1) << "the same track twice is handed once";
    EXPECT_EQ(tile.videoView().mirrorMode(), Mirror::Mirror);
    p.metadata = Json {{"hand", true}};
    // Same name, size and rate as before but a new object, and that alone is enough for a second
    // hand-off.
    p.cameraTrack = cameraTrack();
    tile.configure(&p, "a", "host", false, Mirror::Off, false);
    EXPECT_EQ(tile.trackHandOffs(), 2);
    EXPECT_EQ(tile.track(), p.cameraTrack);
    EXPECT_FALSE(tile.handLabel().isHidden());
    EXPECT_EQ(tile.videoView().mirrorMode(), Mirror::Off);
    // Muting takes the track away from the view, and this change to none counts as the third
    // hand-off, although the participant still holds the track.
    p.cameraMuted = true;
    tile.configure(&p, "a", "host", false, Mirror::Off, false);
    EXPECT_EQ(tile.trackHandOffs(), 3);
    EXPECT_EQ(tile.track(), nullptr);
    tile.configure(nullptr, "a", "host", false, Mirror::Off, false);
    EXPECT_EQ(tile.trackHandOffs(), 3) << "none after none changes nothing";
    EXPECT_TRUE(tile.handLabel().isHidden());
}

TEST(MeetingNativeButtonsTest, ActionButtonHoverAndClick)
{
    // Without a hover colour each channel, alpha included, becomes 0.88 * c + 0.12. Red 100 gives
    // 0.88 * 100 / 255 + 0.12, about 0.465, and full transparency gives 0.12 throughout. A given
    // hover colour is used unblended.
    const struct {
        const char *what;
        QColor normal;
        std::optional<QColor> hover;
        bool enabled;
        QColor hovered;
    } cases[] = {
        {"clear blends to a faint light tint", Qt::transparent, std::nullopt, true,
         QColor::fromRgbF(0.12f, 0.12f, 0.12f, 0.12f)},
        {"12 % towards white", QColor(100, 0, 200), std::nullopt, true,
         QColor::fromRgbF(0.88f * 100 / 255 + 0.12f, 0.12f, 0.88f * 200 / 255 + 0.12f, 1)},
        {"a hover colour wins", QColor(100, 0, 200), QColor(Qt::red), true, Qt::red},
        {"a disabled button keeps its colour", QColor(100, 0, 200), std::nullopt, false, QColor(100, 0, 200)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MeetingNativeActionButton button;
        button.normalBackground = c.normal;
        button.hoverBackground = c.hover;
        // Puts the normal colour on the button before the pointer enters, so the hover starts from
        // a known background.
        button.applyNormalBackground();
        button.setEnabled(c.enabled);
        button.resize(80, 30);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        // sendEvent() delivers at once, so the background can be read on the next line. The
        // disabled button gets the event as well and must ignore it.
        QCoreApplication::sendEvent(&button, &enter);
        // The tolerance of 0.01 leaves room for rounding to 8-bit channels, where one step is
        // about 0.004.
        EXPECT_NEAR(button.background().redF(), c.hovered.redF(), 0.01);
        EXPECT_NEAR(button.background().greenF(), c.hovered.greenF(), 0.01);
        EXPECT_NEAR(button.background().blueF(), c.hovered.blueF(), 0.01);
        EXPECT_NEAR(button.background().alphaF(), c.hovered.alphaF(), 0.01);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&button, &leave);
        EXPECT_EQ(button.background(), c.normal) << "leaving restores the normal background";
    }
    MeetingNativeActionButton button;
    button.click(); // no callback: nothing happens
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    button.click();
    EXPECT_EQ(clicks, 1);
}

TEST(MeetingNativeButtonsTest, CircleIconButtonGlyphIsAShareOfTheDiameter)
{
    // The widget is d pixels square and the glyph 0.44 of that: 17.6, 14.08 and 12.32. The
    // tolerance of 1e-9 means the glyph size must not be rounded to whole pixels.
    for (const double d : {40.0, 32.0, 28.0}) {
        MeetingNativeCircleIconButton button(InClassIcon::close, d, Qt::white, Qt::black);
        EXPECT_EQ(button.size(), QSize(int(d), int(d)));
        EXPECT_NEAR(button.glyph().size().width(), 0.44 * d, 1e-9);
        EXPECT_EQ(button.glyph().color(), QColor(Qt::white));
        EXPECT_EQ(button.icon(), InClassIcon::close);
        button.click(); // the default callback does nothing
        bool clicked = false;
        button.onClick = [&] { clicked = true; };
        button.click();
        EXPECT_TRUE(clicked);
    }
}

} // namespace
