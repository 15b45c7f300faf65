/*
 * Sends frames to a renderer from a media thread or the test's own thread and checks what its view
 * shows and which sizes it reports. A frame is only stored and posted; the picture appears once
 * the main thread handles the post. Whatever happens in between, such as newer frames, a cleared
 * view, or a renderer or view that is gone, decides what is shown.
 */
#include "sdk/ScreenShare/ScreenFrameRenderer.h"

#include "tests/fixtures/Wait.h"
#include "tests/sdk/MainThreadDrain.h"

#include <QCoreApplication>
#include <QImage>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>

namespace {

using qv::test::drainMainThread;
using qv::test::waitUntil;

qv::VideoFrame frame(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return qv::VideoFrame::fromImage(image);
}

struct SizeLog {
    std::vector<std::pair<int, int>> sizes;
    // Combined with each call's result, so a single call off the main thread leaves it false for
    // good.
    bool allOnMain = true;
    ScreenFrameRenderer::SizeHandler handler()
    {
        // Refers to this log, which must outlive the renderer; the tests declare it first.
        return [this](int width, int height) {
            allOnMain = allOnMain && QThread::currentThread() == qApp->thread();
            sizes.emplace_back(width, height);
        };
    }
};

// Hands `frames` to the renderer from another thread, as the library does, waiting for each to
// be shown before the next.
void deliverFromMedia(ScreenFrameRenderer &renderer, ScreenFrameView &view, const std::vector<qv::VideoFrame> &frames)
{
    for (const auto &f : frames) {
        // Taken before the frame is sent. Without the wait for a higher count, a later frame could
        // replace this one and its size would go unreported.
        const auto before = view.picturesShown();
        std::thread media([&] { renderer.renderFrame(f); });
        media.join();
        ASSERT_TRUE(waitUntil([&] { return view.picturesShown() > before; }));
    }
}

TEST(ScreenFrameRendererTest, TheViewShowsEachPictureAndTheSizeIsReportedOncePerChangeOnTheMainThread)
{
    ScreenFrameView view;
    view.resize(320, 180);
    SizeLog log;
    const auto renderer = std::make_shared<ScreenFrameRenderer>(&view, log.handler());
    EXPECT_FALSE(renderer->isAdaptiveStreamEnabled());
    EXPECT_EQ(renderer->adaptiveStreamSize(), (livekit::VideoDimensions {}));

    deliverFromMedia(*renderer, view,
                     {frame(640, 360, Qt::red), frame(640, 360, Qt::green), frame(640, 360, Qt::blue),
                      frame(1280, 720, Qt::red), frame(1280, 720, Qt::green), frame(640, 360, Qt::blue)});
    // Six frames give three reports, because only a change from the size before counts: 640x360 is
    // told again when it returns after 1280x720.
    EXPECT_EQ(log.sizes, (std::vector<std::pair<int, int>> {{640, 360}, {1280, 720}, {640, 360}}));
    EXPECT_TRUE(log.allOnMain);
    EXPECT_EQ(view.picture().size(), QSize(640, 360));
    EXPECT_EQ(view.picture().pixelColor(10, 10), QColor(Qt::blue));
    EXPECT_EQ(view.pictureRect(), QRectF(0, 0, 320, 180)) << "fitted with its aspect";
}

TEST(ScreenFrameRendererTest, FramesThatArriveWhileOneWaitsForTheMainThreadReplaceIt)
{
    ScreenFrameView view;
    SizeLog log;
    const auto renderer = std::make_shared<ScreenFrameRenderer>(&view, log.handler());
    // These calls run on the main thread itself, so no post is handled before the drain. The 49
    // gray frames are replaced in turn and the yellow last one is left.
    for (int i = 0; i < 50; ++i)
        renderer->renderFrame(frame(64, 48, i == 49 ? Qt::yellow : Qt::gray));
    ASSERT_TRUE(drainMainThread());
    EXPECT_EQ(view.picturesShown(), 1) << "one post carries the newest picture";
    EXPECT_EQ(view.picture().pixelColor(1, 1), QColor(Qt::yellow));
    EXPECT_EQ(log.sizes.size(), 1u);
}

TEST(ScreenFrameRendererTest, AfterItsViewIsClearedOrItIsGoneAPostedPictureShowsNowhere)
{
    for (const bool dropRenderer : {false, true}) {
        SCOPED_TRACE(dropRenderer ? "renderer gone" : "view cleared");
        ScreenFrameView view;
        SizeLog log;
        auto renderer = std::make_shared<ScreenFrameRenderer>(&view, log.handler());
        // Leaves a post waiting, so the renderer or its view goes away between the post and its
        // handling.
        renderer->renderFrame(frame(64, 48, Qt::red));
        if (dropRenderer)
            renderer.reset();
        else
            renderer->clearView();
        ASSERT_TRUE(drainMainThread());
        EXPECT_FALSE(view.hasPicture());
        EXPECT_EQ(log.sizes.size(), dropRenderer ? 0u : 1u)
            << "without a view the size is still told; a renderer that is gone tells nothing";
    }
}

TEST(ScreenFrameRendererTest, ARendererOutlivesItsView)
{
    auto view = std::make_unique<ScreenFrameView>();
    const auto renderer = std::make_shared<ScreenFrameRenderer>(view.get(), nullptr);
    renderer->renderFrame(frame(64, 48, Qt::red));
    // The view goes while a picture for it is still posted. The renderer was given a plain
    // pointer, yet it must notice and answer null from view().
    view.reset();
    ASSERT_TRUE(drainMainThread());
    EXPECT_EQ(renderer->view(), nullptr);
}

} // namespace
