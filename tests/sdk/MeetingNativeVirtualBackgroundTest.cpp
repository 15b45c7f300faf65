/*
 * Checks how background options map to and from text, and which frame processor each option
 * yields. Options are matched with their raw values and labels, and free-form text is normalized
 * with unknown input falling back to off. Processors come from makers and an asset loader
 * installed through free functions, so that state is shared between tests and the fixture clears
 * it afterwards. Most cases install small fakes whose text tells which maker ran; the last two
 * install the real blur from a model directory and read the debug log.
 */
#include "sdk/MeetingNativeVirtualBackground.h"

#include "livekit/BackgroundBlurVideoProcessor.h"
#include "platform/base/DebugLog.h"
#include "sdk/VirtualBackgroundProcessors.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Option = MeetingNativeVirtualBackground;

TEST(MeetingNativeVirtualBackgroundTest, RawValuesLabelsAndTolerantReading)
{
    // Rows are matched with allCases by index, so their order matters as well as their content.
    // The size assertion below stops the test before the loop could index past a shorter list.
    const std::vector<std::pair<QString, QString>> table = {
        {"off", "关闭"},         {"blur-light", "轻虚化"},       {"blur-strong", "强虚化"}, {"warm-study", "暖色书房"},
        {"calm-blue", "静谧蓝"}, {"light-office", "明亮办公室"}, {"unified-ai", "澄光AI"}};
    ASSERT_EQ(VirtualBackground::allCases.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Option option = VirtualBackground::allCases[i];
        EXPECT_EQ(VirtualBackground::rawValue(option), table[i].first);
        EXPECT_EQ(VirtualBackground::shortLabel(option), table[i].second);
        EXPECT_EQ(VirtualBackground::fromRawValue(table[i].first), option);
        EXPECT_EQ(VirtualBackground::normalize(table[i].first), option);
    }
    // fromRawValue is exact about case, while normalize accepts the same text below.
    EXPECT_FALSE(VirtualBackground::fromRawValue("Blur-Light"));
    struct Case {
        QString text;
        Option expected;
    };
    // normalize trims the ends, ignores case and knows aliases such as "blur" and "light-blur". An
    // inner space is not repaired, so "blur light" gives off, just like empty or unknown text.
    for (const Case &c : {Case {"  Blur \n", Option::blurLight},
                          {"light-blur", Option::blurLight},
                          {"Blur-Light", Option::blurLight},
                          {"BLUR-STRONG", Option::blurStrong},
                          {"strong-blur", Option::blurStrong},
                          {"\tUNIFIED-AI ", Option::unifiedAI},
                          {"", Option::off},
                          {"sepia", Option::off},
                          {"blur light", Option::off}})
        EXPECT_EQ(VirtualBackground::normalize(c.text), c.expected) << c.text.toStdString();
}

// Passes frames through unchanged and carries a text naming the maker and input that produced it.
struct Marker final : livekit::VideoProcessor {
    explicit Marker(QString made)
        : made(std::move(made))
    {}
    qv::VideoFrame process(const qv::VideoFrame &frame) override { return frame; }
    const QString made;
};

// Gives a null string for a null processor or one of another type, so a missing processor fails
// the comparison with its expected text instead of crashing the test.
QString made(const std::shared_ptr<livekit::VideoProcessor> &processor)
{
    const auto marker = std::dynamic_pointer_cast<Marker>(processor);
    return marker ? marker->made : QString();
}

class VirtualBackgroundProcessorsTest : public ::testing::Test {
protected:
    // Installed makers outlive a test. Without this reset, the test that expects nothing to be
    // installed would depend on the order in which tests run.
    void TearDown() override
    {
        VirtualBackgroundProcessors::installBlurMaker(nullptr);
        VirtualBackgroundProcessors::installBrandMaker(nullptr);
        VirtualBackgroundProcessors::installAssetLoader(nullptr);
    }
};

TEST_F(VirtualBackgroundProcessorsTest, NothingIsMadeOrOfferedUntilMakersAreInstalled)
{
    for (const Option option : VirtualBackground::allCases)
        EXPECT_FALSE(VirtualBackgroundProcessors::makeProcessor(option))
            << VirtualBackground::rawValue(option).toStdString();
    // off is offered even though it has no processor; for the other options a missing processor
    // means they are not offered.
    EXPECT_EQ(VirtualBackgroundProcessors::servedOptions(), std::vector<Option> {Option::off});
}

TEST_F(VirtualBackgroundProcessorsTest, EachOptionGetsItsProcessor)
{
    using VirtualBackgroundProcessors::BlurStrength;
    VirtualBackgroundProcessors::installBlurMaker([](BlurStrength strength) {
        return std::make_shared<Marker>(strength == BlurStrength::strong ? "strong" : "light");
    });
    // The image is absent for the plain brand background and present for picture backgrounds; its
    // width goes into the text so a test can tell which picture arrived.
    VirtualBackgroundProcessors::installBrandMaker([](const std::optional<QImage> &image) {
        return std::make_shared<Marker>(image ? "picture " + QString::number(image->width()) : "brand");
    });
    // The fake picture is as wide as the asset name is long, so "picture 15" proves that a
    // 15-character name reached the loader. The null image plays a picture that cannot be loaded.
    VirtualBackgroundProcessors::installAssetLoader([](const QString &asset) {
        return asset == "VirtBgCalmBlue" ? QImage() : QImage(asset.size(), 1, QImage::Format_RGB32);
    });
    EXPECT_FALSE(VirtualBackgroundProcessors::makeProcessor(Option::off));
    EXPECT_EQ(made(VirtualBackgroundProcessors::makeProcessor(Option::blurLight)), "light");
    EXPECT_EQ(made(VirtualBackgroundProcessors::makeProcessor(Option::blurStrong)), "strong");
    EXPECT_EQ(made(VirtualBackgroundProcessors::makeProcessor(Option::warmStudy)), "picture 15");
    EXPECT_EQ(made(VirtualBackgroundProcessors::makeProcessor(Option::lightOffice)), "picture 17");
    // A missing picture yields no processor at all, not the brand one, and the option drops out of
    // servedOptions below while the others keep their order.
    EXPECT_FALSE(VirtualBackgroundProcessors::makeProcessor(Option::calmBlue)) << "its picture is missing";
    EXPECT_EQ(made(VirtualBackgroundProcessors::makeProcessor(Option::unifiedAI)), "brand");
    EXPECT_EQ(VirtualBackgroundProcessors::servedOptions(),
              (std::vector<Option> {Option::off, Option::blurLight, Option::blurStrong, Option::warmStudy,
                                    Option::lightOffice, Option::unifiedAI}));
}

QByteArray readLog()
{
    // The log path is dereferenced unchecked, so it must be set. A file that cannot be opened
    // reads as empty.
    QFile file(*qv::debugLogPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(VirtualBackgroundProcessorsTest, TheRoomLibrarysBlurIsServedOnceTheSegmenterLoads)
{
    using livekit::BackgroundBlurVideoProcessor;
    ASSERT_TRUE(VirtualBackgroundProcessors::installBackgroundBlur(QStringLiteral(QUORVANE_SEGMENTATION_MODEL_DIR)));
    EXPECT_EQ(VirtualBackgroundProcessors::servedOptions(),
              (std::vector<Option> {Option::off, Option::blurLight, Option::blurStrong}));
    const auto light = std::dynamic_pointer_cast<BackgroundBlurVideoProcessor>(
        VirtualBackgroundProcessors::makeProcessor(Option::blurLight));
    const auto strong = std::dynamic_pointer_cast<BackgroundBlurVideoProcessor>(
        VirtualBackgroundProcessors::makeProcessor(Option::blurStrong));
    // The casts give null for any other processor type, so this must hold before quality() is
    // called.
    ASSERT_TRUE(light && strong);
    EXPECT_EQ(light->quality(), BackgroundBlurVideoProcessor::Quality::standard);
    EXPECT_EQ(strong->quality(), BackgroundBlurVideoProcessor::Quality::high);
    // light is still alive here, so its address cannot be reused and a different pointer proves a
    // separate object.
    EXPECT_NE(VirtualBackgroundProcessors::makeProcessor(Option::blurLight), light) << "a new processor each time";
}

TEST_F(VirtualBackgroundProcessorsTest, WithoutAModelTheBlurIsNotOfferedAndOneLineSaysWhy)
{
    QTemporaryDir empty;
    // A working blur is installed first, so the checks below also prove that a failed install
    // withdraws the earlier maker. The log is removed after this step to leave only what follows
    // it.
    ASSERT_TRUE(VirtualBackgroundProcessors::installBackgroundBlur(QStringLiteral(QUORVANE_SEGMENTATION_MODEL_DIR)));
    QFile::remove(*qv::debugLogPath());
    EXPECT_FALSE(VirtualBackgroundProcessors::installBackgroundBlur(empty.path()));
    EXPECT_EQ(VirtualBackgroundProcessors::servedOptions(), std::vector<Option> {Option::off});
    EXPECT_FALSE(VirtualBackgroundProcessors::makeProcessor(Option::blurLight));
    EXPECT_FALSE(VirtualBackgroundProcessors::makeProcessor(Option::blurStrong));
    const QString log = QString::fromUtf8(readLog());
    // One newline in total: the failed install logs once, and asking for the two blur processors
    // afterwards adds nothing.
    EXPECT_EQ(log.count(QStringLiteral("\n")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("virtualBg: 人像分割模型无法加载:"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("selfie_segmentation_landscape.tflite"))) << log.toStdString();
}

} // namespace
