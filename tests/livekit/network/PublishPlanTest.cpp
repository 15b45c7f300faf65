#include "livekit/network/media/PublishDescription.h"
#include "tests/livekit/network/PublishedAs.h"

#include <gtest/gtest.h>

namespace livekit::network {
namespace {

using detail::planAudioPublication;
using detail::planVideoPublication;

using test::cameraOptions;
using test::classroomCameraOptions;
using test::screenOptions;

struct VideoCase {
    const char *name;
    TrackSource source;
    VideoDimensions dimensions;
    VideoPublishOptions options;
    VideoPublishPlan expected;
};

class VideoPlanTest : public testing::TestWithParam<VideoCase> {};

TEST_P(VideoPlanTest, LaysOutTheEncodings)
{
    const VideoCase &c = GetParam();
    const VideoPublishPlan plan = planVideoPublication(c.source, c.dimensions, c.options);
    ASSERT_EQ(plan.layers.size(), c.expected.layers.size());
    for (std::size_t i = 0; i < plan.layers.size(); ++i) {
        const VideoLayerPlan &got = plan.layers[i];
        const VideoLayerPlan &want = c.expected.layers[i];
        EXPECT_EQ(got.rid, want.rid) << i;
        EXPECT_EQ(got.quality, want.quality) << i;
        EXPECT_EQ(got.dimensions, want.dimensions) << i;
        EXPECT_DOUBLE_EQ(got.scaleDownBy, want.scaleDownBy) << i;
        EXPECT_EQ(got.maxBitrate, want.maxBitrate) << i;
        EXPECT_EQ(got.maxFps, want.maxFps) << i;
    }
    EXPECT_EQ(plan.codec, c.expected.codec);
    EXPECT_EQ(plan.degradation, c.expected.degradation);
}

const VideoCase kVideoCases[] = {
    // The meeting room's camera: 640x480, one extra layer of the same size at half the rate.
    {"meetingCamera",
     TrackSource::Camera,
     {640, 480},
     cameraOptions({800'000, 30}, {{{640, 480}, {600'000, 15}}}),
     {{{"q", VideoQuality::Low, {640, 480}, 1.0, 600'000, 15},
       {"h", VideoQuality::Medium, {640, 480}, 1.0, 800'000, 30}},
      VideoCodec::VP8,
      DegradationPreference::MaintainFramerate}},
    // The classroom's default profile: 960x720 at W*H*F/6, a 632x480 layer at w*h*f/6.
    {"classroomCamera",
     TrackSource::Camera,
     {960, 720},
     classroomCameraOptions(),
     {{{"q", VideoQuality::Low, {640, 480}, 1.5, 758'400, 15},
       {"h", VideoQuality::Medium, {960, 720}, 1.0, 1'728'000, 15}},
      VideoCodec::VP8,
      DegradationPreference::MaintainFramerate}},
    // Two lower layers given out of order: sorted by bitrate, three layers from 960 pixels on.
    {"threeLayers",
     TrackSource::Camera,
     {1280, 720},
     cameraOptions({1'700'000, 30}, {{{640, 360}, {450'000, 20}}, {{320, 180}, {160'000, 20}}}),
     {{{"q", VideoQuality::Low, {320, 180}, 4.0, 160'000, 20},
       {"h", VideoQuality::Medium, {640, 360}, 2.0, 450'000, 20},
       {"f", VideoQuality::High, {1280, 720}, 1.0, 1'700'000, 30}},
      VideoCodec::VP8,
      DegradationPreference::MaintainFramerate}},
    // Below 960 pixels only the lowest of two given layers is used.
    {"twoGivenOneUsed",
     TrackSource::Camera,
     {640, 480},
     cameraOptions({800'000, 30}, {{{320, 240}, {300'000, 15}}, {{160, 120}, {100'000, 15}}}),
     {{{"q", VideoQuality::Low, {160, 120}, 4.0, 100'000, 15},
       {"h", VideoQuality::Medium, {640, 480}, 1.0, 800'000, 30}},
      VideoCodec::VP8,
      DegradationPreference::MaintainFramerate}},
    // A track under 480 pixels is too small for simulcast.
    {"smallCamera",
     TrackSource::Camera,
     {320, 240},
     cameraOptions({300'000, 15}, {{{160, 120}, {100'000, 15}}}),
     {{{"", VideoQuality::High, {320, 240}, 1.0, 300'000, 15}},
      VideoCodec::VP8,
      DegradationPreference::MaintainFramerate}},
    // The shared screen: H.264, 3 Mbit/s, one layer, resolution kept.
    {"screenShare",
     TrackSource::ScreenShareVideo,
     {1920, 1080},
     screenOptions(),
     {{{"", VideoQuality::High, {1920, 1080}, 1.0, 3'000'000, 15}},
      VideoCodec::H264,
      DegradationPreference::MaintainResolution}},
    // A screen takes the screen-share encoding, never the camera's; left at Balanced it keeps
    // its resolution.
    {"screenDefaults",
     TrackSource::ScreenShareVideo,
     {1280, 720},
     [] {
         VideoPublishOptions options;
         options.encoding = VideoEncoding {800'000, 30};
         options.simulcast = false;
         return options;
     }(),
     {{{"", VideoQuality::High, {1280, 720}, 1.0, 0, 0}}, VideoCodec::VP8, DegradationPreference::MaintainResolution}},
    // No encoding: uncapped without simulcast, chosen from the size with it.
    {"uncapped",
     TrackSource::Camera,
     {640, 480},
     [] {
         VideoPublishOptions options;
         options.simulcast = false;
         return options;
     }(),
     {{{"", VideoQuality::High, {640, 480}, 1.0, 0, 0}}, VideoCodec::VP8, DegradationPreference::Balanced}},
    // Simulcast with no layers given takes livekit-client's defaults: the top encoding from the
    // size, and below it the h180 preset of the camera's aspect (4:3 here) ...
    {"defaultLayers43",
     TrackSource::Camera,
     {640, 480},
     VideoPublishOptions {},
     {{{"q", VideoQuality::Low, {240, 180}, 480.0 / 180, 125'000, 20},
       {"h", VideoQuality::Medium, {640, 480}, 1.0, 500'000, 20}},
      VideoCodec::VP8,
      DegradationPreference::Balanced}},
    // ... and the h360 one too from 960 pixels on, of 16:9 here; the top bitrate suits the codec.
    {"defaultLayers169ForH265",
     TrackSource::Camera,
     {1280, 720},
     [] {
         VideoPublishOptions options;
         options.preferredCodec = VideoCodec::H265;
         return options;
     }(),
     {{{"q", VideoQuality::Low, {320, 180}, 4.0, 160'000, 20},
       {"h", VideoQuality::Medium, {640, 360}, 2.0, 450'000, 20},
       {"f", VideoQuality::High, {1280, 720}, 1.0, 1'190'000, 30}},
      VideoCodec::H265,
      DegradationPreference::Balanced}},
    // A portrait camera is laid out by its long side and its aspect alike.
    {"defaultLayersPortrait",
     TrackSource::Camera,
     {720, 1280},
     cameraOptions({1'700'000, 30}, {}),
     {{{"q", VideoQuality::Low, {180, 320}, 4.0, 160'000, 20},
       {"h", VideoQuality::Medium, {360, 640}, 2.0, 450'000, 20},
       {"f", VideoQuality::High, {720, 1280}, 1.0, 1'700'000, 30}},
      VideoCodec::VP8,
      DegradationPreference::MaintainFramerate}},
    // A screen's default lower layer is half its size at a quarter of its bitrate.
    {"defaultScreenLayer",
     TrackSource::ScreenShareVideo,
     {1920, 1080},
     VideoPublishOptions {},
     {{{"q", VideoQuality::Low, {960, 540}, 2.0, 625'000, 15},
       {"h", VideoQuality::Medium, {1920, 1080}, 1.0, 2'500'000, 15}},
      VideoCodec::VP8,
      DegradationPreference::MaintainResolution}},
    // ... and never under 150 kbit/s.
    {"defaultScreenLayerFloor",
     TrackSource::ScreenShareVideo,
     {1280, 720},
     [] {
         VideoPublishOptions options;
         options.screenShareEncoding = VideoEncoding {400'000, 5};
         return options;
     }(),
     {{{"q", VideoQuality::Low, {640, 360}, 2.0, 150'000, 5},
       {"h", VideoQuality::Medium, {1280, 720}, 1.0, 400'000, 5}},
      VideoCodec::VP8,
      DegradationPreference::MaintainResolution}},
};

INSTANTIATE_TEST_SUITE_P(Cases, VideoPlanTest, testing::ValuesIn(kVideoCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PublishPlanTest, AddTrackRequestAnnouncesTheLayers)
{
    proto::AddTrackRequest camera;
    describePublication(planVideoPublication(TrackSource::Camera, {960, 720}, classroomCameraOptions()), camera);
    ASSERT_EQ(camera.layers_size(), 2);
    EXPECT_EQ(camera.layers(0).quality(), proto::LOW);
    EXPECT_EQ(camera.layers(0).width(), 640u);
    EXPECT_EQ(camera.layers(0).height(), 480u);
    EXPECT_EQ(camera.layers(0).bitrate(), 758'400u);
    EXPECT_EQ(camera.layers(1).quality(), proto::MEDIUM);
    EXPECT_EQ(camera.layers(1).width(), 960u);
    EXPECT_EQ(camera.layers(1).bitrate(), 1'728'000u);
    EXPECT_EQ(camera.width(), 960u);
    EXPECT_EQ(camera.height(), 720u);
    ASSERT_EQ(camera.simulcast_codecs_size(), 1) << "VP8 unless another codec is preferred";
    EXPECT_EQ(camera.simulcast_codecs(0).codec(), "vp8");

    proto::AddTrackRequest screen;
    screen.set_cid("local-screen");
    describePublication(planVideoPublication(TrackSource::ScreenShareVideo, {1920, 1080}, screenOptions()), screen);
    ASSERT_EQ(screen.layers_size(), 1);
    EXPECT_EQ(screen.layers(0).quality(), proto::HIGH);
    EXPECT_EQ(screen.layers(0).width(), 1920u);
    EXPECT_EQ(screen.layers(0).bitrate(), 3'000'000u);
    ASSERT_EQ(screen.simulcast_codecs_size(), 1);
    EXPECT_EQ(screen.simulcast_codecs(0).codec(), "h264");
    EXPECT_EQ(screen.simulcast_codecs(0).cid(), "local-screen");
}

TEST(PublishPlanTest, MicrophoneOptionsBecomeOpusSettings)
{
    AudioPublishOptions options;
    options.encoding = AudioEncoding {24'000};
    options.dtx = true;
    options.red = true;
    EXPECT_EQ(planAudioPublication(options), (AudioPublishPlan {24'000, true, true}));
    proto::AddTrackRequest request;
    request.set_cid("local-microphone");
    describePublication(planAudioPublication(options), request);
    EXPECT_FALSE(request.disable_dtx());
    EXPECT_FALSE(request.disable_red());
    ASSERT_EQ(request.simulcast_codecs_size(), 1);
    EXPECT_EQ(request.simulcast_codecs(0).codec(), "red") << "RED, which carries Opus, goes first";
    EXPECT_EQ(request.simulcast_codecs(0).cid(), "local-microphone");

    options.dtx = false;
    options.encoding.reset();
    EXPECT_EQ(planAudioPublication(options), (AudioPublishPlan {0, false, true}));
    describePublication(planAudioPublication(options), request);
    EXPECT_TRUE(request.disable_dtx());
    EXPECT_FALSE(request.disable_red());

    options.red = false;
    describePublication(planAudioPublication(options), request);
    EXPECT_TRUE(request.disable_red());
    ASSERT_EQ(request.simulcast_codecs_size(), 1);
    EXPECT_EQ(request.simulcast_codecs(0).codec(), "opus");
}

} // namespace
} // namespace livekit::network
