#pragma once

#include "platform/capture/ScreenCapturer.h"

#include <QByteArray>

#include <memory>
#include <mutex>

namespace qv::capture {

// Screen capture over xcb. Displays are the RandR 1.5 monitors, windows the manager's stacking
// list (EWMH). A display with nothing left out is one MIT-SHM grab of the root window; anything
// else is composited from the windows' own pixmaps (Composite), bottom to top, each inside its
// bounding shape (SHAPE), over the root background (black when none is set), reading only what
// opaque windows above do not cover. The pointer comes from XFixes, scaling from libswscale.
// Every reply is checked: a window that closes mid-grab is simply missing from the picture.
class X11ScreenCapturer final : public ScreenCapturer {
public:
    // Connects to `displayName`, or $DISPLAY when it is empty.
    static Result<std::shared_ptr<X11ScreenCapturer>> open(const QByteArray &displayName = {});
    ~X11ScreenCapturer() override;

    bool isSupported() const override;
    Error error() const override;
    Result<ShareableContent> content() override;
    Result<VideoFrame> grab(const ContentFilter &filter, QSize size, bool showsCursor) override;
    // Converted as the pixels are read from the shared memory, with no BGRA copy in between.
    Result<VideoFrame> grabI420(const ContentFilter &filter, QSize size, bool showsCursor) override;

    struct State;
    explicit X11ScreenCapturer(std::unique_ptr<State> state);

private:
    Result<VideoFrame> grabAs(const ContentFilter &filter, QSize size, bool showsCursor, PixelFormat format);

    std::mutex lock_; // one request sequence at a time: the shared memory and scaler are reused
    std::unique_ptr<State> state_;
};

} // namespace qv::capture
