#pragma once

#include "livekit/VideoRenderer.h"
#include "platform/vision/PersonSegmenter.h"
#include "sdk/MeetingNativeVirtualBackground.h"

#include <QImage>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Where the camera-frame processors of the virtual backgrounds come from. The blur and the brand
// background are made by makers that their own modules install; until one is installed, the
// options it would serve yield no processor and are not offered.
namespace VirtualBackgroundProcessors {

enum class BlurStrength { light, strong };

using BlurMaker = std::function<std::shared_ptr<livekit::VideoProcessor>(BlurStrength)>;
// With a picture for the picture backgrounds; without one for the brand background, which then
// uses the classroom background of its own.
using BrandMaker = std::function<std::shared_ptr<livekit::VideoProcessor>(const std::optional<QImage> &)>;
// Loads a picture asset by name; a null image when it is missing.
using AssetLoader = std::function<QImage(const QString &asset)>;

// Process-wide; null uninstalls. Any thread.
void installBlurMaker(BlurMaker maker);
void installBrandMaker(BrandMaker maker);
// By default ":/backgrounds/<asset>.png" of the application's resources.
void installAssetLoader(AssetLoader loader);
// The picture asset through the installed loader; a null image when it is missing.
QImage assetImage(const QString &asset);

// Loads the person segmenter's two models from `modelDirectory` and installs the room library's
// background blur as the blur maker (standard quality for light, high for strong). When a model
// cannot be loaded it writes one log line naming why and uninstalls the blur maker, so the blur
// options are not offered and the camera publishes its frames unchanged. True when installed.
bool installBackgroundBlur(const QString &modelDirectory = qv::vision::PersonSegmenter::modelDirectory());

// Loads the person segmenter's square model from `modelDirectory` and installs the brand
// background compositor as the brand maker: the picture options and "unified-ai" (the classroom
// background). When the model cannot be loaded it writes one log line naming why and uninstalls
// the brand maker, so those options are not offered. True when installed.
bool installBrandBackground(const QString &modelDirectory = qv::vision::PersonSegmenter::modelDirectory());

// Both installs on a thread of their own, so that a launch does not wait for the models to load;
// makeProcessor and servedOptions wait for that load to end.
void installInBackground(const QString &modelDirectory = qv::vision::PersonSegmenter::modelDirectory());

// The processor for `option`, or none: none for off and for an option whose maker is not
// installed; none with the log line "MeetingNativeVirtualBackground: 缺少素材 <asset>" when a
// picture background's image is missing.
std::shared_ptr<livekit::VideoProcessor> makeProcessor(MeetingNativeVirtualBackground option);

// The options that have an effect now (their maker installed, a picture background's image
// present), off first, in picker order: what the pickers offer.
std::vector<MeetingNativeVirtualBackground> servedOptions();

} // namespace VirtualBackgroundProcessors
