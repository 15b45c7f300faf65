// Our segmenter against the model package's own runtime on photographs of people.

#include "platform/vision/PersonSegmenter.h"
#include "tests/fixtures/PersonPhotos.h"
#include "tests/fixtures/PersonPicture.h"
#include "tests/fixtures/SelfieReference.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qv::test::SelfieReference;
using qv::vision::PersonSegmenter;
using Model = PersonSegmenter::Model;

const QString kModels = QStringLiteral(QUORVANE_SEGMENTATION_MODEL_DIR);

// What share of the picture the mask marks as person, cut at 128 as maskIoU() cuts.
double personShare(const QImage &mask)
{
    // Each comparison adds 0 or 1, reading one byte per pixel, so the mask has to be 8-bit
    // grayscale. A 4x2 mask with two bytes at 128 or above gives 2 / 8 = 0.25.
    qint64 person = 0;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            person += mask.constScanLine(y)[x] >= 128;
    // An empty mask would divide zero by zero, which is why the test rules out a null mask before
    // asking for its share.
    return double(person) / (double(mask.width()) * mask.height());
}

struct Picture {
    std::string name;
    QImage image;
};

// The reference runtime is started once and shared by the runs for both models, as they belong to
// one suite. The tests use it in turn and leave it for TearDownTestSuite() to destroy.
class PersonSegmenterReferenceTest : public ::testing::TestWithParam<Model> {
protected:
    static void SetUpTestSuite()
    {
        reference_ = std::make_unique<SelfieReference>();
        // The outcome is kept instead of asserted here, so that each test can fail by itself and
        // print the runtime's diagnostics.
        started_ = reference_->start();
    }
    static void TearDownTestSuite() { reference_.reset(); }

    static inline std::unique_ptr<SelfieReference> reference_;
    static inline bool started_ = false;
};

// At the model's own aspect: the photographs, and a clip made from them.
TEST_P(PersonSegmenterReferenceTest, AgreesWithThePackagesRuntime)
{
    ASSERT_TRUE(started_) << reference_->diagnostics().toStdString();
    // The landscape size is 16:9 (512 / 288 = 1.78).
    const QSize size = GetParam() == Model::square ? QSize(512, 512) : QSize(512, 288);
    const std::vector<qv::test::PersonPhoto> photos = qv::test::personPhotos(size);
    ASSERT_FALSE(photos.empty()) << "no photographs in " << qv::test::personPhotoDirectory().toStdString()
                                 << ": scripts/bootstrap unpacks them";
    const auto segmenter = PersonSegmenter::create(GetParam(), kModels);
    ASSERT_TRUE(segmenter) << segmenter.error().message.toStdString();

    std::vector<Picture> stills, clip;
    for (const qv::test::PersonPhoto &photo : photos) {
        stills.push_back({photo.name, photo.picture});
        // The matte that personClip() works from comes from the square model even when the
        // landscape one is under test. GetParam() decides only the comparison further down.
        const QImage matte = reference_->segment(Model::square, photo.picture);
        ASSERT_FALSE(matte.isNull()) << reference_->diagnostics().toStdString();
        const std::vector<QImage> frames = qv::test::personClip(photo.picture, matte);
        for (std::size_t i = 0; i < frames.size(); ++i)
            clip.push_back({photo.name + " frame " + std::to_string(i), frames[i]});
    }
    for (const auto &[set, pictures] : {std::pair {"photographs", &stills}, std::pair {"clip", &clip}}) {
        double sum = 0;
        // Gathers the figures of every picture in the set, so that a failed mean shows which
        // picture pulled it down.
        std::string each;
        for (const Picture &picture : *pictures) {
            const QImage theirs = reference_->segment(GetParam(), picture.image);
            ASSERT_FALSE(theirs.isNull()) << picture.name << ": " << reference_->diagnostics().toStdString();
            // A picture in which the runtime hardly finds anyone would prove nothing.
            ASSERT_GE(personShare(theirs), 0.15) << set << ", " << picture.name;
            const auto ours = (*segmenter)->segment(picture.image);
            ASSERT_TRUE(ours) << ours.error().message.toStdString();
            const double iou = qv::test::maskIoU(*ours, theirs);
            sum += iou;
            each += picture.name + ": IoU " + std::to_string(iou) + ", person " + std::to_string(personShare(theirs)) +
                    "; ";
        }
        // The bar applies to the mean of a set, not to single pictures: IoUs of 0.99 and 0.96
        // average 0.975 and pass. Stills and clip are averaged apart, so a weak clip can't hide
        // behind good photographs.
        EXPECT_GE(sum / double(pictures->size()), 0.97) << set << ": " << each;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, PersonSegmenterReferenceTest, ::testing::Values(Model::square, Model::landscape),
                         [](const auto &info) { return info.param == Model::square ? "square" : "landscape"; });

} // namespace
