/*
 * Runs the segmenter on drawn figures whose true outline is known, and on model files damaged on
 * purpose. Each test runs once per model: it creates a segmenter from a model directory, checks
 * that creation succeeded, and only then calls segment(). The masks are judged by brightness
 * inside and outside the figure, by overlap with the silhouette, by size, and by equality between
 * repeated runs. The refusal test goes the other way: it writes altered copies of the real model
 * into a temporary directory and expects create() to fail with a message naming the cause.
 */
#include "platform/vision/PersonSegmenter.h"

#include "SegmentationModel_generated.h"
#include "tests/fixtures/PersonPicture.h"
#include "tests/fixtures/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using qv::vision::PersonSegmenter;
using Model = PersonSegmenter::Model;

const QString kModels = QStringLiteral(QUORVANE_SEGMENTATION_MODEL_DIR);

// Averages the mask bytes inside the rectangle, which must lie within the mask. QRect's bottom()
// and right() are the last row and column inside it, hence the <= in both loops. A 2x2 area
// holding 0, 255, 255, 0 gives 127.5.
double meanIn(const QImage &mask, const QRect &rect)
{
    double sum = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            sum += mask.constScanLine(y)[x];
    return sum / double(rect.width() * rect.height());
}

QByteArray modelBytes(Model model)
{
    QFile file(QDir(kModels).filePath(PersonSegmenter::fileName(model)));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    return file.readAll();
}

class PersonSegmenterTest : public ::testing::TestWithParam<Model> {};

TEST_P(PersonSegmenterTest, MarksTheFigureAndNotTheRoom)
{
    // Loaded the way the application does, through the directory override.
    const qv::test::ScopedEnvironment dir("QUORVANE_SEGMENTATION_MODEL_DIR", kModels.toStdString());
    const auto segmenter = PersonSegmenter::create(GetParam());
    ASSERT_TRUE(segmenter) << segmenter.error().message.toStdString();
    struct Pose {
        double offset, scale;
    };
    // The figure centred, moved to either side, shrunk, and both moved and shrunk.
    for (const Pose pose : {Pose {0, 1}, {-0.2, 1}, {0.2, 1}, {0, 0.6}, {0.25, 0.75}}) {
        const double offset = pose.offset;
        const QSize size(640, 480);
        const QImage picture = qv::test::personPicture(size, offset, pose.scale);
        const auto mask = (*segmenter)->segment(picture);
        ASSERT_TRUE(mask) << mask.error().message.toStdString();
        EXPECT_EQ(mask->size(), size);
        EXPECT_EQ(mask->format(), QImage::Format_Grayscale8);
        const std::string where = "offset " + std::to_string(offset) + " scale " + std::to_string(pose.scale);
        // On the scale of 0 to 255, 230 is about 90% person and 20 about 8%. These checks cover
        // only the clear inside and the clear background; the figure's edge is left to the IoU
        // check.
        EXPECT_GT(meanIn(*mask, qv::test::personCore(size, offset, pose.scale)), 230) << where;
        EXPECT_LT(meanIn(*mask, qv::test::backgroundCorner(size, true)), 20) << where;
        EXPECT_LT(meanIn(*mask, qv::test::backgroundCorner(size, false)), 20) << where;
        EXPECT_GT(qv::test::maskIoU(*mask, qv::test::personSilhouette(size, offset, pose.scale)), 0.95) << where;
        // The same picture gives the same mask.
        const auto again = (*segmenter)->segment(picture);
        ASSERT_TRUE(again);
        // Exact equality: a segmenter that let one call influence the next would fail here.
        EXPECT_EQ(*again, *mask) << where;
    }
}

TEST_P(PersonSegmenterTest, AnySizeAndFormatInTheSameSizeOut)
{
    const auto segmenter = PersonSegmenter::create(GetParam(), kModels);
    ASSERT_TRUE(segmenter) << segmenter.error().message.toStdString();
    // An odd size, a single pixel, a portrait picture and one larger than the others.
    for (const QSize size : {QSize(97, 61), QSize(1, 1), QSize(480, 640), QSize(1280, 720)}) {
        // The picture is drawn at 2x2 or more and then scaled to the size wanted: for 1x1,
        // expandedTo() gives 2x2 and scaled() brings it down to one pixel. The conversion supplies
        // a premultiplied alpha format as input.
        const QImage picture = qv::test::personPicture(size.expandedTo(QSize(2, 2)))
                                   .scaled(size)
                                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const auto mask = (*segmenter)->segment(picture);
        ASSERT_TRUE(mask) << size.width() << "x" << size.height();
        EXPECT_EQ(mask->size(), size);
    }
    // A null picture has to come back as an error, not as an empty mask.
    EXPECT_FALSE((*segmenter)->segment(QImage()));
}

// The brand compositor segments from a thread with a 512 KiB stack: the network's buffers must not
// live there.
TEST_P(PersonSegmenterTest, RunsOnASmallStack)
{
    const auto segmenter = PersonSegmenter::create(GetParam(), kModels);
    ASSERT_TRUE(segmenter);
    const QImage picture = qv::test::personPicture(QSize(512, 384));
    // Computed on the test's own thread first, so that the small stack is the only thing that
    // differs between the two runs.
    const QImage expected = *(*segmenter)->segment(picture);
    QImage mask;
    std::unique_ptr<QThread> thread(QThread::create([&] { mask = *(*segmenter)->segment(picture); }));
    // Has to come before start(), as the stack size is fixed when the thread is created.
    thread->setStackSize(512 * 1024);
    thread->start();
    // The mask may be read only after the thread has finished, and a QThread must not be destroyed
    // while running. The deadline turns a hang into a failure.
    ASSERT_TRUE(thread->wait(QDeadlineTimer(60'000)));
    EXPECT_EQ(mask, expected);
}

TEST_P(PersonSegmenterTest, RefusesAnUnknownOperatorByName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const QByteArray &bytes) {
        // Truncate drops the previous case's content, so the shorter file of the last case keeps
        // no old tail. The file is closed when the lambda returns, before create() reads it.
        QFile file(dir.filePath(PersonSegmenter::fileName(GetParam())));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    struct Case {
        std::string what;
        std::function<void(QByteArray &)> change;
        QString named;
    };
    // The edits keep the file well formed except where damage is the point. The new custom name is
    // as long as the old one, so the offsets stored in the FlatBuffer still hold; the cut file
    // loses its second half and must be refused as a whole.
    const std::vector<Case> cases {
        {"LOGISTIC turned into TANH",
         [](QByteArray &bytes) {
             // Edits the buffer in place: data() gives this byte array its own copy to write to,
             // and the mutate calls change scalars without moving anything.
             auto *model = qv::tflite::GetMutableModel(bytes.data());
             auto *codes = model->mutable_operator_codes();
             for (flatbuffers::uoffset_t i = 0; i < codes->size(); ++i)
                 if (auto *code = codes->GetMutableObject(i); code->builtin_code() == 14) {
                     // A mutate call returns false when the field isn't stored in the buffer,
                     // hence the assertions. Both code fields are set to 28, so that a loader
                     // meets TANH whichever one it reads.
                     ASSERT_TRUE(code->mutate_builtin_code(28));
                     ASSERT_TRUE(code->mutate_deprecated_builtin_code(28));
                 }
         },
         "unsupported operator TANH"},
        {"the custom operator renamed",
         [](QByteArray &bytes) { bytes.replace("Convolution2DTransposeBias", "Convolution2DTransposeBiaX"); },
         "unsupported operator Convolution2DTransposeBiaX"},
        {"cut short", [](QByteArray &bytes) { bytes.truncate(bytes.size() / 2); }, "not a model file"},
    };
    for (const Case &c : cases) {
        // Read afresh for each case, so that one case's damage doesn't carry over into the next.
        QByteArray bytes = modelBytes(GetParam());
        c.change(bytes);
        write(bytes);
        const auto segmenter = PersonSegmenter::create(GetParam(), dir.path());
        ASSERT_FALSE(segmenter) << c.what;
        EXPECT_TRUE(segmenter.error().message.contains(c.named))
            << c.what << ": " << segmenter.error().message.toStdString();
    }
    // The last case left its cut file behind. With it gone, create() meets an empty directory, and
    // its error must name the file it looked for.
    QFile::remove(dir.filePath(PersonSegmenter::fileName(GetParam())));
    const auto missing = PersonSegmenter::create(GetParam(), dir.path());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.contains(PersonSegmenter::fileName(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Models, PersonSegmenterTest, ::testing::Values(Model::square, Model::landscape),
                         [](const auto &info) { return info.param == Model::square ? "square" : "landscape"; });

} // namespace
