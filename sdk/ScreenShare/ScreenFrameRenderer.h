#pragma once

#include "livekit/VideoRenderer.h"
#include "sdk/ScreenShare/ScreenFrameView.h"

#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>

// Feeds a ScreenFrameView with the frames of a remote video track. Each frame is converted to a
// picture on the library's thread that delivers it; the newest picture then goes to the view on
// the main thread (pictures that arrive while one waits there replace it), and `onSize` hears
// the picture's size whenever it differs from the one before, the first included. Asks for no
// adaptive-stream size. Made with std::make_shared on the main thread, where its view and size
// are read; a picture posted after the renderer is gone or its view cleared shows nowhere.
class ScreenFrameRenderer final : public livekit::VideoRenderer,
                                  public std::enable_shared_from_this<ScreenFrameRenderer> {
public:
    using SizeHandler = std::function<void(int width, int height)>;

    ScreenFrameRenderer(ScreenFrameView *view, SizeHandler onSize);

    void renderFrame(const qv::VideoFrame &frame) override;

    // Main thread.
    ScreenFrameView *view() const { return view_; }
    void clearView() { view_ = nullptr; }

private:
    void present();

    QPointer<ScreenFrameView> view_; // main thread
    const SizeHandler onSize_;
    int lastW_ = 0; // main thread
    int lastH_ = 0; // main thread
    std::mutex lock_;
    QImage newest_;       // guarded by lock_
    bool posted_ = false; // guarded by lock_
};
