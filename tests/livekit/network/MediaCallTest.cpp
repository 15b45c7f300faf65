// Two peers in one process publishing and receiving through the media pieces a room uses:
// frames of a FrameVideoSource are encoded with the publication's plan, decoded on the other
// side and delivered by a RendererSink; the microphone's RED and DTX reach the negotiated codecs.
#include "livekit/network/media/FrameVideoSource.h"
#include "livekit/network/media/PublishDescription.h"
#include "livekit/network/media/RendererSink.h"
#include "livekit/network/media/SendParameters.h"
#include "tests/fixtures/VideoPictures.h"
#include "tests/fixtures/Wait.h"
#include "tests/livekit/network/LoopbackPeer.h"
#include "tests/livekit/network/PublishedAs.h"

#include <gtest/gtest.h>

#include <absl/strings/match.h>
#include <api/make_ref_counted.h>
#include <api/stats/rtcstats_objects.h>
#include <atomic>
#include <map>
#include <media/base/media_constants.h>
#include <mutex>
#include <pc/session_description.h>

namespace livekit::network {
namespace {

using detail::planAudioPublication;
using detail::planVideoPublication;

using namespace std::chrono_literals;
using test::LoopbackPeer;

// Covers the whole of one feedUntil() call, including connection set-up and the encoder's ramp up
// to full size.
constexpr auto kMediaWait = 90s;

// What a RendererSink delivered.
class Received {
public:
    // The returned function keeps a pointer to this object, so the object must outlive the sink
    // that holds the function. Frames come in on a libwebrtc thread while the test thread reads
    // the counters, hence the lock.
    RendererSink::Deliver deliver()
    {
        return [this](const qv::VideoFrame &frame) {
            std::lock_guard guard(lock_);
            ++frames_;
            last_ = {frame.width(), frame.height()};
        };
    }
    int frames() const
    {
        std::lock_guard guard(lock_);
        return frames_;
    }
    VideoDimensions last() const
    {
        std::lock_guard guard(lock_);
        return last_;
    }

private:
    mutable std::mutex lock_;
    int frames_ = 0;
    VideoDimensions last_;
};

// A published video track and what the far side shows of it.
class VideoCall {
public:
    // The plan is made from the same source, size and options the test gives, so the tests can
    // compare negotiated parameters with it. Only screen share video passes true to the frame
    // source. `received` is declared before `sink_`, so it exists when the sink takes its function
    // and is still there when the sink is destroyed.
    VideoCall(TrackSource source, VideoDimensions size, const VideoPublishOptions &options)
        : plan(planVideoPublication(source, size, options))
        , size_(size)
        , source_(rtc::make_ref_counted<FrameVideoSource>(source == TrackSource::ScreenShareVideo))
        , sink_(received.deliver())
    {}

    ~VideoCall()
    {
        // The sink is destroyed before the receiver, whose track could still deliver to it, so it
        // is detached first. When start() failed early there is no remote track and nothing to
        // detach.
        if (remote_)
            remote_->RemoveSink(&sink_);
    }

    // Publishes the track as the plan says and answers the call; the far side's sink is attached.
    // `editAnswer` sees the answer before the sender applies it.
    bool start(const LoopbackPeer::Edit &editAnswer = {})
    {
        if (!sender.ready() || !receiver.ready())
            return false;
        auto track = sender.factory().CreateVideoTrack("camera", source_.get());
        auto added = sender.connection().AddTransceiver(track, transceiverInit("room", plan));
        if (!added.ok())
            return false;
        transceiver = added.MoveValue();
        // Has to come before the call, because the offer lists its codecs according to these
        // preferences.
        if (!applySendPreferences(sender.factory(), *transceiver, plan).ok())
            return false;
        // One transceiver was added, so exactly one must arrive. The receiver applies the offer
        // before it answers, so its track is already recorded when call() returns.
        if (!sender.call(receiver, editAnswer) || receiver.received().size() != 1)
            return false;
        auto remote = receiver.received().front()->receiver()->track();
        // The cast holds because the only track sent is the video track created above.
        remote_ =
            rtc::scoped_refptr<webrtc::VideoTrackInterface>(static_cast<webrtc::VideoTrackInterface *>(remote.get()));
        rtc::VideoSinkWants wants;
        // Leaves any rotation to the sink instead of asking for frames that are already turned.
        wants.rotation_applied = false;
        remote_->AddOrUpdateSink(&sink_, wants);
        return true;
    }

    // Feeds frames until `condition` holds on the far side.
    bool feedUntil(const std::function<bool()> &condition)
    {
        // Delivers one picture per poll and then tests the condition, so the encoder has input for
        // as long as the test waits and dropped frames are made up for by later ones. The index
        // carries on across calls, so a second call does not start the motion again. False means
        // the time ran out.
        return qv::test::waitUntil(
            [&] {
                source_->deliver(qv::test::movingPicture(qv::PixelFormat::I420, size_.width, size_.height, index_++));
                return condition();
            },
            kMediaWait);
    }

    // Declaration order matters here: the peers come before the source and the sink below, so they
    // are destroyed after them.
    const VideoPublishPlan plan;
    LoopbackPeer sender, receiver;
    Received received;
    rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver;

private:
    const VideoDimensions size_;
    rtc::scoped_refptr<FrameVideoSource> source_;
    RendererSink sink_;
    rtc::scoped_refptr<webrtc::VideoTrackInterface> remote_;
    int index_ = 0;
};

// Follows the inbound video stream's codec id to the codec entry in the same report. Gives an
// empty string when no report came or no video stream names a codec yet, which then fails the
// caller's comparison.
std::string receivedCodec(LoopbackPeer &peer)
{
    const auto report = peer.stats();
    if (!report)
        return {};
    for (const auto *inbound : report->GetStatsOfType<webrtc::RTCInboundRTPStreamStats>()) {
        if (!inbound->kind.is_defined() || *inbound->kind != "video" || !inbound->codec_id.is_defined())
            continue;
        if (const auto *codec = report->GetAs<webrtc::RTCCodecStats>(*inbound->codec_id))
            return codec->mime_type.ValueOrDefault("");
    }
    return {};
}

// Sizes the sender's layers are encoded at, by rid.
std::map<std::string, VideoDimensions> sentLayers(LoopbackPeer &peer)
{
    // A layer is listed only once it has encoded a frame. A stream without a rid is stored under
    // the empty string, and a missing report gives an empty map, so a caller that polls simply
    // tries again.
    std::map<std::string, VideoDimensions> layers;
    const auto report = peer.stats();
    if (!report)
        return layers;
    for (const auto *outbound : report->GetStatsOfType<webrtc::RTCOutboundRTPStreamStats>()) {
        if (outbound->kind.ValueOrDefault("") != "video" || outbound->frames_encoded.ValueOrDefault(0) == 0)
            continue;
        layers[outbound->rid.ValueOrDefault("")] = {int(outbound->frame_width.ValueOrDefault(0)),
                                                    int(outbound->frame_height.ValueOrDefault(0))};
    }
    return layers;
}

// A libwebrtc answerer takes one stream per section; LiveKit's server answers a simulcast offer
// by receiving every rid. This makes the answer say so.
LoopbackPeer::Edit receivingRids(std::vector<std::string> rids)
{
    // The list is captured by value because the edit runs later, inside call(), when the argument
    // of this function is gone.
    return [rids](webrtc::SessionDescriptionInterface &answer) {
        for (auto &content : answer.description()->contents()) {
            auto *media = content.media_description();
            if (!media || media->type() != cricket::MEDIA_TYPE_VIDEO)
                continue;
            cricket::SimulcastDescription simulcast;
            std::vector<cricket::RidDescription> receive;
            for (const auto &rid : rids) {
                // The direction is the answerer's, so the layers the sender sends are marked as
                // received; false means the layer is not paused. The simulcast list and the rid
                // list are filled from the same names and must agree. Without them the sender
                // would take simulcast as refused and keep a single layer.
                simulcast.receive_layers().AddLayer(cricket::SimulcastLayer(rid, false));
                receive.emplace_back(rid, cricket::RidDirection::kReceive);
            }
            media->set_simulcast_description(simulcast);
            media->set_receive_rids(receive);
        }
    };
}

// One encoding of at most 1 Mbit/s and 30 frames a second. Maintaining the resolution lets an
// overloaded encoder give up frame rate but not size, which the exact size check in the codec test
// depends on.
VideoPublishOptions singleLayer(VideoCodec codec)
{
    VideoPublishOptions options;
    options.encoding = VideoEncoding {1'000'000, 30};
    options.simulcast = false;
    options.preferredCodec = codec;
    options.degradationPreference = DegradationPreference::MaintainResolution;
    return options;
}

// The MIME type is what the receiver's statistics should name once `codec` has been negotiated; it
// is compared without regard to case.
struct CodecCase {
    VideoCodec codec;
    const char *mimeType;
};

class VideoCallCodecTest : public testing::TestWithParam<CodecCase> {};

TEST_P(VideoCallCodecTest, FramesArriveDecodedAtThePublishedSize)
{
    VideoCall call(TrackSource::Camera, {640, 480}, singleLayer(GetParam().codec));
    ASSERT_TRUE(call.start());
    // Waiting for ten frames shows that decoding goes on past the first key frame; the size is
    // then taken from the latest frame.
    ASSERT_TRUE(call.feedUntil([&] { return call.received.frames() >= 10; })) << call.received.frames() << " frames";
    EXPECT_EQ(call.received.last(), (VideoDimensions {640, 480}));
    EXPECT_TRUE(absl::EqualsIgnoreCase(receivedCodec(call.receiver), GetParam().mimeType))
        << receivedCodec(call.receiver);
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoCallCodecTest,
                         testing::Values(CodecCase {VideoCodec::H264, "video/H264"},
                                         CodecCase {VideoCodec::VP8, "video/VP8"}),
                         [](const auto &info) { return codecName(info.param.codec); });

TEST(MediaCallTest, SimulcastCameraSendsTheLayersOfItsPlan)
{
    VideoCall call(TrackSource::Camera, {960, 720}, test::classroomCameraOptions());
    // The rids must be those the plan gives its encodings, checked just below, or the answer would
    // not match the offer.
    ASSERT_TRUE(call.start(receivingRids({"q", "h"})));

    const webrtc::RtpParameters parameters = call.transceiver->sender()->GetParameters();
    ASSERT_EQ(parameters.encodings.size(), 2u);
    EXPECT_EQ(parameters.encodings[0].rid, "q");
    EXPECT_EQ(parameters.encodings[0].max_bitrate_bps, 758'400);
    EXPECT_EQ(parameters.encodings[0].max_framerate, 15.0);
    // 960x720 divided by 1.5 is 640x480, the size expected of "q" further down; "h" is sent
    // unscaled.
    EXPECT_EQ(parameters.encodings[0].scale_resolution_down_by, 1.5);
    EXPECT_EQ(parameters.encodings[1].rid, "h");
    EXPECT_EQ(parameters.encodings[1].max_bitrate_bps, 1'728'000);
    EXPECT_EQ(parameters.encodings[1].scale_resolution_down_by, 1.0);
    EXPECT_EQ(parameters.degradation_preference, webrtc::DegradationPreference::MAINTAIN_FRAMERATE);

    // Declared outside the loop so that the failure message can tell how many layers the last poll
    // saw.
    std::map<std::string, VideoDimensions> layers;
    const std::map<std::string, VideoDimensions> wanted {{"q", {640, 480}}, {"h", {960, 720}}};
    EXPECT_TRUE(call.feedUntil([&] {
        // Both layers must be encoding at their full size in the same poll. Early polls may see
        // fewer or smaller layers while the bandwidth estimate grows, so a mismatch only means
        // another round. The frame count adds that something was also decoded at the far side.
        layers = sentLayers(call.sender);
        return layers == wanted && call.received.frames() > 0;
    })) << layers.size()
        << " layers, " << call.received.frames() << " frames received";
}

TEST(MediaCallTest, ScreenGoesAsOneH264LayerAtItsResolution)
{
    VideoCall call(TrackSource::ScreenShareVideo, {1280, 720}, test::screenOptions());
    ASSERT_TRUE(call.start());

    const webrtc::RtpParameters parameters = call.transceiver->sender()->GetParameters();
    ASSERT_EQ(parameters.encodings.size(), 1u);
    // A single encoding carries no rid, unlike the "q" and "h" of the simulcast case.
    EXPECT_TRUE(parameters.encodings[0].rid.empty());
    EXPECT_EQ(parameters.encodings[0].max_bitrate_bps, 3'000'000);
    EXPECT_EQ(parameters.encodings[0].max_framerate, 15.0);
    EXPECT_EQ(parameters.degradation_preference, webrtc::DegradationPreference::MAINTAIN_RESOLUTION);
    ASSERT_FALSE(parameters.codecs.empty());
    EXPECT_EQ(parameters.codecs.front().name, cricket::kH264CodecName) << "the codec sent is the one preferred";

    ASSERT_TRUE(call.feedUntil([&] { return call.received.frames() >= 5; })) << call.received.frames() << " frames";
    EXPECT_EQ(call.received.last(), (VideoDimensions {1280, 720}));
    EXPECT_TRUE(absl::EqualsIgnoreCase(receivedCodec(call.receiver), "video/H264")) << receivedCodec(call.receiver);
}

// The codecs an audio section lists, in its order.
std::vector<std::string> audioCodecs(const std::string &sdp)
{
    // Sections that are not audio are skipped. Text that does not parse gives an empty list, which
    // the caller rejects before it looks at the first entry.
    std::vector<std::string> names;
    auto description = webrtc::CreateSessionDescription(webrtc::SdpType::kAnswer, sdp);
    if (!description)
        return names;
    for (const auto &content : description->description()->contents()) {
        if (const auto *audio = content.media_description()->as_audio())
            for (const auto &codec : audio->codecs())
                names.push_back(codec.name);
    }
    return names;
}

// `name` becomes the suffix of the test's name, so it must be unique and made of letters, digits
// or underscores.
struct AudioCase {
    const char *name;
    bool dtx;
    bool red;
};

class AudioPublishTest : public testing::TestWithParam<AudioCase> {};

TEST_P(AudioPublishTest, RedAndDtxReachTheNegotiatedCodecs)
{
    AudioPublishOptions options;
    options.encoding = AudioEncoding {24'000};
    options.dtx = GetParam().dtx;
    options.red = GetParam().red;
    const AudioPublishPlan plan = planAudioPublication(options);

    LoopbackPeer sender, receiver;
    ASSERT_TRUE(sender.ready() && receiver.ready());
    auto source = sender.factory().CreateAudioSource(audioSourceOptions({}));
    auto added = sender.connection().AddTransceiver(sender.factory().CreateAudioTrack("microphone", source.get()),
                                                    transceiverInit("room", plan));
    ASSERT_TRUE(added.ok());
    const auto transceiver = added.MoveValue();
    // Checked in every case: if the library had no RED at all, the cases that expect none would
    // pass without showing that the plan turned it off.
    const auto capabilities = sender.factory().GetRtpSenderCapabilities(cricket::MEDIA_TYPE_AUDIO).codecs;
    ASSERT_TRUE(std::ranges::any_of(capabilities, [](const auto &c) { return c.name == cricket::kRedCodecName; }))
        << "RED for Opus is on";
    ASSERT_TRUE(applySendPreferences(sender.factory(), *transceiver, plan).ok());
    bool edited = false;
    ASSERT_TRUE(sender.call(receiver, [&](webrtc::SessionDescriptionInterface &answer) {
        // The mid can be read here because the sender has applied its own offer by the time it
        // accepts the answer; before the call it would be empty. The result is kept and checked
        // afterwards, since an edit returns nothing.
        edited = applyOpusSettings(answer, *transceiver->mid(), plan);
    }));
    EXPECT_TRUE(edited);

    // The answer the sender applied: RED first (over Opus) or not at all.
    const auto negotiated = audioCodecs(sender.lastAccepted());
    ASSERT_FALSE(negotiated.empty());
    // The first codec listed is the preferred one. With RED on, it leads and carries Opus inside;
    // with RED off, Opus itself must lead.
    EXPECT_EQ(negotiated.front(), plan.red ? cricket::kRedCodecName : cricket::kOpusCodecName);
    EXPECT_EQ(std::ranges::count(negotiated, std::string(cricket::kRedCodecName)), plan.red ? 1 : 0);

    const webrtc::RtpParameters parameters = transceiver->sender()->GetParameters();
    ASSERT_EQ(parameters.encodings.size(), 1u);
    EXPECT_EQ(parameters.encodings[0].max_bitrate_bps, 24'000);
    const auto opus =
        std::ranges::find_if(parameters.codecs, [](const auto &c) { return c.name == cricket::kOpusCodecName; });
    ASSERT_NE(opus, parameters.codecs.end());
    // A missing parameter counts as off, the same as any value other than "1". DTX is checked
    // twice, in the sender's live parameters and in the answer text it applied.
    const auto usedtx = opus->parameters.find(cricket::kCodecParamUseDtx);
    EXPECT_EQ(usedtx != opus->parameters.end() && usedtx->second == "1", plan.dtx) << "the encoder's DTX";
    EXPECT_EQ(absl::StrContains(sender.lastAccepted(), "usedtx=1"), plan.dtx);
}

INSTANTIATE_TEST_SUITE_P(Settings, AudioPublishTest,
                         testing::Values(AudioCase {"dtxAndRed", true, true}, AudioCase {"neither", false, false},
                                         AudioCase {"redOnly", false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace livekit::network
