/*
 * Builds camera-frame processors for virtual backgrounds from makers held in one process-wide,
 * mutex-guarded record. The two model installers load segmenters and store a maker that captures
 * them, or store null when loading fails. installInBackground runs both on another thread and
 * keeps the future, which makeProcessor and servedOptions wait on before they copy the makers out.
 * Makers and loaders are called through such copies, after the lock is released.
 */
#include "sdk/VirtualBackgroundProcessors.h"

#include "livekit/BackgroundBlurVideoProcessor.h"
#include "platform/base/DebugLog.h"
#include "sdk/BrandBackgroundVideoProcessor.h"

#include <future>
#include <mutex>

namespace VirtualBackgroundProcessors {
namespace {

using Option = MeetingNativeVirtualBackground;

struct Makers {
    std::mutex lock;
    BlurMaker blur;
    BrandMaker brand;
    AssetLoader assets;
    // The background load of the models, while it may still be running.
    std::shared_future<void> loading;
};

Makers &makers()
{
    static Makers shared;
    return shared;
}

QImage resourceImage(const QString &asset)
{
    return QImage(QStringLiteral(":/backgrounds/%1.png").arg(asset));
}

bool isBlur(Option option)
{
    return option == Option::blurLight || option == Option::blurStrong;
}

// What the makers answer depends on the models, so a background load is waited for first.
void awaitLoading()
{
    // The future is copied out and waited on without the lock, because the load itself takes that
    // lock in installBlurMaker() and installBrandMaker(); waiting while holding it would never
    // end.
    std::shared_future<void> loading;
    {
        const std::lock_guard guard(makers().lock);
        loading = makers().loading;
    }
    if (loading.valid())
        loading.wait();
}

} // namespace

void installBlurMaker(BlurMaker maker)
{
    const std::lock_guard guard(makers().lock);
    makers().blur = std::move(maker);
}

void installBrandMaker(BrandMaker maker)
{
    const std::lock_guard guard(makers().lock);
    makers().brand = std::move(maker);
}

void installAssetLoader(AssetLoader loader)
{
    const std::lock_guard guard(makers().lock);
    makers().assets = std::move(loader);
}

QImage assetImage(const QString &asset)
{
    AssetLoader assets;
    {
        const std::lock_guard guard(makers().lock);
        // A null loader, whether never set or uninstalled, falls back to the built-in resources. A
        // slow loader does not hold up other threads, as it runs unlocked.
        assets = makers().assets ? makers().assets : resourceImage;
    }
    return assets(asset);
}

bool installBackgroundBlur(const QString &modelDirectory)
{
    using livekit::BackgroundBlurVideoProcessor;
    using Quality = BackgroundBlurVideoProcessor::Quality;
    const auto standard =
        qv::vision::PersonSegmenter::create(BackgroundBlurVideoProcessor::modelFor(Quality::standard), modelDirectory);
    // When the standard model failed, high takes over its result, so the single check below covers
    // both models and high.error() names whichever failed first. The second model is not tried
    // then.
    const auto high =
        standard
            ? qv::vision::PersonSegmenter::create(BackgroundBlurVideoProcessor::modelFor(Quality::high), modelDirectory)
            : standard;
    if (!high) {
        installBlurMaker(nullptr);
        quorvaneDebugLog(QStringLiteral("virtualBg: 人像分割模型无法加载:") + high.error().message +
                         QStringLiteral(" —— 背景虚化不可用(相机轨发送原帧)"));
        return false;
    }
    // The two segmenters are captured once and shared; each call makes a new processor around one
    // of them.
    installBlurMaker([light = *standard, strong = *high](BlurStrength strength) {
        return std::make_shared<BackgroundBlurVideoProcessor>(strength == BlurStrength::strong ? strong : light,
                                                              strength == BlurStrength::strong ? Quality::high
                                                                                               : Quality::standard);
    });
    return true;
}

bool installBrandBackground(const QString &modelDirectory)
{
    const auto segmenter =
        qv::vision::PersonSegmenter::create(qv::vision::PersonSegmenter::Model::square, modelDirectory);
    if (!segmenter) {
        installBrandMaker(nullptr);
        quorvaneDebugLog(QStringLiteral("virtualBg: 人像分割模型无法加载:") + segmenter.error().message +
                         QStringLiteral(" —— 品牌背景不可用(相机轨发送原帧)"));
        return false;
    }
    installBrandMaker([segmenter = *segmenter](const std::optional<QImage> &image) {
        return std::shared_ptr<livekit::VideoProcessor>(BrandBackgroundVideoProcessor::create(segmenter, image));
    });
    return true;
}

void installInBackground(const QString &modelDirectory)
{
    // The future must be kept: the last one referring to a std::async task blocks in its
    // destructor until the task ends, so dropping it here would make the caller wait for the
    // models after all.
    std::shared_future<void> loading = std::async(std::launch::async, [modelDirectory] {
                                           installBackgroundBlur(modelDirectory);
                                           installBrandBackground(modelDirectory);
                                       }).share();
    const std::lock_guard guard(makers().lock);
    makers().loading = std::move(loading);
}

std::shared_ptr<livekit::VideoProcessor> makeProcessor(Option option)
{
    awaitLoading();
    BlurMaker blur;
    BrandMaker brand;
    AssetLoader assets;
    {
        const std::lock_guard guard(makers().lock);
        blur = makers().blur;
        brand = makers().brand;
        assets = makers().assets ? makers().assets : resourceImage;
    }
    if (option == Option::off)
        return nullptr;
    if (isBlur(option))
        return blur ? blur(option == Option::blurStrong ? BlurStrength::strong : BlurStrength::light) : nullptr;
    if (!brand)
        return nullptr;
    // An empty asset name marks an option without a picture, and the maker then gets no image. A
    // named picture that fails to load gives no processor instead, so it does not turn into the
    // plain brand background.
    const QString asset = VirtualBackground::imageAsset(option);
    if (asset.isEmpty())
        return brand(std::nullopt);
    const QImage image = assets(asset);
    if (image.isNull()) {
        quorvaneDebugLog(QStringLiteral("MeetingNativeVirtualBackground: 缺少素材 ") + asset);
        return nullptr;
    }
    return brand(image);
}

std::vector<Option> servedOptions()
{
    awaitLoading();
    bool blur = false, brand = false;
    AssetLoader assets;
    {
        const std::lock_guard guard(makers().lock);
        blur = bool(makers().blur);
        brand = bool(makers().brand);
        assets = makers().assets ? makers().assets : resourceImage;
    }
    const auto serves = [&](Option option) {
        if (option == Option::off)
            return true;
        if (isBlur(option))
            return blur;
        const QString asset = VirtualBackground::imageAsset(option);
        // Tests the brand first, so no picture is loaded when none could be used. Otherwise each
        // picture option loads its image just to see that it is there, so this call costs as much
        // as those loads.
        return brand && (asset.isEmpty() || !assets(asset).isNull());
    };
    std::vector<Option> served;
    for (const Option option : VirtualBackground::allCases)
        if (serves(option))
            served.push_back(option);
    return served;
}

} // namespace VirtualBackgroundProcessors
