/*
 * Decides which encodings a video or audio publication sends. planVideoPublication settles the
 * codec and the degradation preference, then the top encoding, then the lower layers, and
 * layersFrom turns the resulting parameters into named layers with scale factors. No state is kept
 * between calls, so a plan follows from its arguments alone. Order carries meaning on the way: a
 * layer's position decides its rid, the rid decides its quality, and the track's own size has to
 * come last.
 */
#include "livekit/core/PublishPlan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace livekit::detail {
namespace {

// maxBitrate is in bit/s. The camera tables must stay sorted by rising width, because
// encodingForSize() stops at the first row that is wide enough.
struct Preset {
    int width;
    int height;
    std::int64_t maxBitrate;
    int maxFps;
};

// LiveKit's presets, by the width they cover.
constexpr std::array<Preset, 9> kPresets169 {{{160, 90, 90'000, 20},
                                              {320, 180, 160'000, 20},
                                              {384, 216, 180'000, 20},
                                              {640, 360, 450'000, 20},
                                              {960, 540, 800'000, 25},
                                              {1280, 720, 1'700'000, 30},
                                              {1920, 1080, 3'000'000, 30},
                                              {2560, 1440, 5'000'000, 30},
                                              {3840, 2160, 8'000'000, 30}}};
constexpr std::array<Preset, 9> kPresets43 {{{160, 120, 70'000, 20},
                                             {240, 180, 125'000, 20},
                                             {320, 240, 140'000, 20},
                                             {480, 360, 330'000, 20},
                                             {640, 480, 500'000, 20},
                                             {720, 540, 600'000, 25},
                                             {960, 720, 1'300'000, 30},
                                             {1440, 1080, 2'300'000, 30},
                                             {1920, 1440, 3'800'000, 30}}};
// The last one covers any size.
constexpr std::array<Preset, 8> kScreenPresets {{{640, 360, 200'000, 3},
                                                 {640, 360, 400'000, 15},
                                                 {1280, 720, 800'000, 5},
                                                 {1280, 720, 1'500'000, 15},
                                                 {1280, 720, 2'000'000, 30},
                                                 {1920, 1080, 2'500'000, 15},
                                                 {1920, 1080, 5'000'000, 30},
                                                 {0, 0, 7'000'000, 30}}};

// The h180 and h360 presets of either aspect, the lower layers a camera gets when none are given.
constexpr std::size_t kH180 = 1;
// This index and the one above serve both camera tables, so the 180 and 360 rows must stay at the
// same positions in each: 320x180 and 640x360 in one, 240x180 and 480x360 in the other.
constexpr std::size_t kH360 = 3;

constexpr std::array<const char *, 3> kRids {"q", "h", "f"};

// The camera presets of the aspect closest to the size's, 16:9 or 4:3.
std::span<const Preset> cameraPresets(VideoDimensions size)
{
    // Long side over short side, so portrait video picks the same table as landscape. 1280x720
    // gives 1.78 and the 16:9 rows, 640x480 gives 1.33 and the 4:3 rows.
    const double aspect = double(std::max(size.width, size.height)) / std::min(size.width, size.height);
    return std::abs(aspect - 16.0 / 9) < std::abs(aspect - 4.0 / 3) ? std::span<const Preset>(kPresets169)
                                                                    : std::span<const Preset>(kPresets43);
}

VideoParameters parametersOf(const Preset &preset)
{
    return {{preset.width, preset.height}, {preset.maxBitrate, preset.maxFps}};
}

// LiveKit's lower layers when none are given: a camera's h180 and h360; for a screen, half the
// top layer's size at a quarter of its bitrate (150 kbit/s at least) and its frame rate.
std::vector<VideoParameters> defaultLowerLayers(bool screen, const VideoParameters &top)
{
    // A 1920x1080 top at 5'000'000 bit/s gives one layer of 960x540 at 1'250'000. A top below
    // 600'000 meets the lower bound.
    if (screen)
        return {{{top.dimensions.width / 2, top.dimensions.height / 2},
                 {std::max<std::int64_t>(150'000, top.encoding.maxBitrate / 4), top.encoding.maxFps}}};
    const std::span<const Preset> presets = cameraPresets(top.dimensions);
    return {parametersOf(presets[kH180]), parametersOf(presets[kH360])};
}

VideoEncoding encodingForSize(bool screen, VideoDimensions size, VideoCodec codec)
{
    const std::span<const Preset> presets = screen ? std::span<const Preset>(kScreenPresets) : cameraPresets(size);
    const int longSide = std::max(size.width, size.height);
    Preset chosen = presets.front();
    // The row is stored before the test, so a size wider than the whole table ends with the last
    // row. Where widths repeat, the first row wins: a screen 1280 wide gets 800'000 bit/s at 5
    // fps, and one wider than 1920 gets the final row.
    for (const Preset &preset : presets) {
        chosen = preset;
        if (preset.width >= longSide)
            break;
    }
    // From the 1280x720 camera row, VP8 keeps 1'700'000 bit/s, VP9 gets 1'445'000, and AV1 and
    // H265 get 1'190'000.
    VideoEncoding encoding {chosen.maxBitrate, chosen.maxFps};
    // The presets assume VP8; the newer codecs get as far on less.
    if (codec == VideoCodec::AV1 || codec == VideoCodec::H265)
        encoding.maxBitrate = encoding.maxBitrate * 7 / 10;
    else if (codec == VideoCodec::VP9)
        encoding.maxBitrate = encoding.maxBitrate * 85 / 100;
    return encoding;
}

VideoQuality qualityOf(const std::string &rid)
{
    // The empty rid of a lone layer matches neither test and so counts as High.
    if (rid == "q")
        return VideoQuality::Low;
    if (rid == "h")
        return VideoQuality::Medium;
    return VideoQuality::High;
}

// Layers from the bottom up; the top one is the track's own size.
std::vector<VideoLayerPlan> layersFrom(VideoDimensions size, const std::vector<VideoParameters> &presets, int sourceFps)
{
    std::vector<VideoLayerPlan> layers;
    const int shortSide = std::min(size.width, size.height);
    // Ends at three layers because there are three rids to give out.
    for (std::size_t i = 0; i < presets.size() && i < kRids.size(); ++i) {
        const VideoParameters &preset = presets[i];
        VideoLayerPlan layer;
        // Rids are handed out from the bottom, so with two layers the top one is "h" and Medium;
        // "f" appears when there are three.
        layer.rid = presets.size() > 1 ? kRids[i] : "";
        layer.quality = qualityOf(layer.rid);
        const int presetShortSide = std::min(preset.dimensions.width, preset.dimensions.height);
        // Comparing short sides makes the factor independent of orientation: a 1280x720 track with
        // a 640x360 preset gives 720 / 360 = 2. The lower bound of 1.0 keeps a preset larger than
        // the track from scaling it up, and a preset without a size leaves the track's own.
        layer.scaleDownBy = presetShortSide > 0 ? std::max(1.0, double(shortSide) / presetShortSide) : 1.0;
        // Rounds up, so an odd size such as 1365 halved becomes 683 and a tiny one cannot reach
        // zero.
        layer.dimensions = {int(std::ceil(size.width / layer.scaleDownBy)),
                            int(std::ceil(size.height / layer.scaleDownBy))};
        layer.maxBitrate = preset.encoding.maxBitrate;
        // No lower layer runs faster than the top one.
        layer.maxFps = sourceFps > 0 && preset.encoding.maxFps > 0 ? std::min(sourceFps, preset.encoding.maxFps)
                                                                   : preset.encoding.maxFps;
        layers.push_back(layer);
    }
    return layers;
}

} // namespace

VideoPublishPlan planVideoPublication(TrackSource source, VideoDimensions dimensions,
                                      const VideoPublishOptions &options)
{
    const bool screen = source == TrackSource::ScreenShareVideo;
    VideoPublishPlan plan;
    plan.codec = options.preferredCodec.value_or(VideoCodec::VP8);
    plan.degradation = screen && options.degradationPreference == DegradationPreference::Balanced
                           ? DegradationPreference::MaintainResolution
                           : options.degradationPreference;

    std::optional<VideoEncoding> encoding = screen ? options.screenShareEncoding : options.encoding;
    // Without a size there is nothing to scale, and with neither an encoding nor simulcast there
    // is nothing to choose. Both cases give one layer at full size with no limits of its own.
    if (dimensions.isEmpty() || (!encoding && !options.simulcast)) {
        plan.layers.push_back({"", VideoQuality::High, dimensions, 1.0, 0, 0});
        return plan;
    }
    // Reached with simulcast on, since the return above takes the case without it.
    if (!encoding)
        encoding = encodingForSize(screen, dimensions, plan.codec);
    const VideoParameters top {dimensions, *encoding};

    std::vector<VideoParameters> presets;
    if (options.simulcast) {
        std::vector<VideoParameters> lower = screen ? options.screenShareSimulcastLayers : options.simulcastLayers;
        if (lower.empty())
            lower = defaultLowerLayers(screen, top);
        // Sorting before the cut below means the cheapest layers are kept when more than two are
        // given. The sort is stable, so layers equal in bitrate and frame rate stay in the
        // caller's order.
        std::ranges::stable_sort(lower, [](const VideoParameters &a, const VideoParameters &b) {
            if (a.encoding.maxBitrate != b.encoding.maxBitrate)
                return a.encoding.maxBitrate < b.encoding.maxBitrate;
            return a.encoding.maxFps < b.encoding.maxFps;
        });
        const int longSide = std::max(dimensions.width, dimensions.height);
        // With the default camera layers, 1280x720 sends q, h and f, 640x480 sends q and h, and
        // 320x240 sends one layer without a rid. A screen's default is a single lower layer, so it
        // takes the second branch even at 1920 wide.
        if (lower.size() >= 2 && longSide >= 960)
            presets = {lower[0], lower[1]};
        else if (!lower.empty() && longSide >= 480)
            presets = {lower[0]};
    }
    // Added after the sort, so the track's own size stays last even when a given lower layer has a
    // higher bitrate.
    presets.push_back(top);
    plan.layers = layersFrom(dimensions, presets, encoding->maxFps);
    return plan;
}

AudioPublishPlan planAudioPublication(const AudioPublishOptions &options)
{
    // Without an encoding the bitrate becomes 0; the two switches pass through unchanged.
    return {options.encoding ? options.encoding->maxBitrate : 0, options.dtx, options.red};
}

} // namespace livekit::detail
