/*
 * Lists the displays and windows a ScreenCapturer reports and turns a chosen one into a video
 * source. screenSources() and openScreen() each ask content() anew, so a listed source can be gone
 * by the time it is opened; openScreen() finds it again by id and answers NotFound if it has
 * vanished. It then packs the filter, the picture size from fittedSize() and the frame rate into
 * one configuration for a DesktopScreenSource. Nothing is captured until that source's start()
 * opens the stream.
 */
#include "livekit/screen/DesktopScreenDevices.h"

#include "livekit/ErrorCode.h"
#include "platform/base/SerialQueue.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace livekit {
namespace {

// A display or window capture running on its own queue.
class DesktopScreenSource final : public VideoSource {
public:
    DesktopScreenSource(std::shared_ptr<qv::capture::ScreenCapturer> screen, qv::Scheduler &scheduler,
                        qv::capture::StreamConfiguration configuration)
        : screen_(std::move(screen))
        , scheduler_(scheduler)
        , configuration_(std::move(configuration))
    {}
    // queue_ is the last member and so is destroyed before stream_; the stream has to be stopped
    // and released here, while the queue it was opened with still exists.
    ~DesktopScreenSource() override { stop(); }

    qv::Result<void> start(FrameSink sink) override
    {
        auto opened = screen_->openStream(configuration_, scheduler_, queue_, std::move(sink));
        if (!opened)
            return makeError(ErrorCode::DeviceUnavailable, opened.error().message);
        if (auto started = opened.value()->start(); !started)
            return makeError(ErrorCode::DeviceUnavailable, started.error().message);
        // The stream is kept only once it runs: when either step above fails, the opened stream
        // dies with `opened` and stop() has nothing to undo.
        stream_ = std::move(opened).value();
        return {};
    }

    void stop() override
    {
        // stream_ is null before a successful start() and after an earlier stop(), so the
        // destructor can call this in every state.
        if (stream_)
            stream_->stop();
        stream_.reset();
    }

private:
    const std::shared_ptr<qv::capture::ScreenCapturer> screen_;
    qv::Scheduler &scheduler_;
    const qv::capture::StreamConfiguration configuration_;
    std::unique_ptr<qv::capture::CaptureStream> stream_;
    qv::SerialQueue queue_ {QStringLiteral("livekit.screen.capture")};
};

// A window with pid 0 has no known owner and counts as another program's, so screenSources() lists
// it even without the current application.
bool ownProcess(const qv::capture::CaptureWindow &window)
{
    return window.pid != 0 && window.pid == std::uint32_t(getpid());
}

} // namespace

DesktopScreenDevices::DesktopScreenDevices(std::shared_ptr<qv::capture::ScreenCapturer> screen,
                                           qv::Scheduler &scheduler)
    : screen_(std::move(screen))
    , scheduler_(scheduler)
{}

// The tighter side decides the scale: 1920x1200 within 1280x720 gives min(1, 0.667, 0.6) = 0.6, so
// 1152x720. A smaller area keeps scale 1 and loses only odd pixels: 1365x767 becomes 1364x766.
VideoDimensions DesktopScreenDevices::fittedSize(QSize area, VideoDimensions dimensions)
{
    // This also keeps a zero width or height out of the divisions below.
    if (area.isEmpty() || dimensions.width <= 0 || dimensions.height <= 0)
        return {2, 2};
    const double scale =
        std::min({1.0, double(dimensions.width) / area.width(), double(dimensions.height) / area.height()});
    // Rounds down, so a side stays within the limits, and to even, because 4:2:0 chroma has half
    // the resolution each way. The floor of 2 serves slivers: 4000x1 within 1280x720 would
    // otherwise get height 0.
    const auto even = [](double side) { return std::max(2, int(side) & ~1); };
    return {even(area.width() * scale), even(area.height() * scale)};
}

qv::Result<std::unique_ptr<VideoSource>> DesktopScreenDevices::openCamera(const CameraDevice &device,
                                                                          const CameraCaptureOptions &)
{
    return makeError(ErrorCode::DeviceUnavailable,
                     QStringLiteral("%1 is not a camera of this machine").arg(device.name));
}

qv::Result<std::vector<ScreenCaptureSource>> DesktopScreenDevices::screenSources(ScreenCaptureSource::Kind kind,
                                                                                 bool includeCurrentApplication)
{
    const auto content = screen_->content();
    if (!content)
        return makeError(ErrorCode::DeviceUnavailable, content.error().message);
    std::vector<ScreenCaptureSource> listed;
    // Displays are listed whatever includeCurrentApplication says; for them it matters only in
    // openScreen(), through the filter.
    if (kind == ScreenCaptureSource::Kind::Display) {
        for (const auto &display : content->displays)
            listed.push_back({ScreenCaptureSource::Kind::Display, display.id, display.name, display.frame});
        return listed;
    }
    for (const auto &window : content->windows) {
        // A missing title is treated like an empty one, which is what makes dereferencing
        // window.title below valid.
        if (!window.onScreen || !window.layerZero || window.title.value_or(QString()).isEmpty())
            continue;
        if (!includeCurrentApplication && ownProcess(window))
            continue;
        listed.push_back({ScreenCaptureSource::Kind::Window, window.id, *window.title, window.frame, window.pid});
    }
    return listed;
}

qv::Result<std::unique_ptr<VideoSource>> DesktopScreenDevices::openScreen(const ScreenCaptureSource &source,
                                                                          const ScreenShareCaptureOptions &options)
{
    const auto content = screen_->content();
    if (!content)
        return makeError(ErrorCode::DeviceUnavailable, content.error().message);
    qv::capture::StreamConfiguration configuration;
    configuration.filter.excludeCurrentProcess = !options.includeCurrentApplication;
    if (source.kind == ScreenCaptureSource::Kind::Display) {
        const auto display = std::ranges::find(content->displays, source.id, &qv::capture::CaptureDisplay::id);
        if (display == content->displays.end())
            return makeError(ErrorCode::NotFound, QStringLiteral("the display %1 is gone").arg(source.id));
        configuration.filter.area = display->frame;
        configuration.filter.excludedWindowIds = options.excludedWindowIds;
    } else {
        const auto window = std::ranges::find(content->windows, source.id, &qv::capture::CaptureWindow::id);
        if (window == content->windows.end())
            return makeError(ErrorCode::NotFound, QStringLiteral("the window %1 is gone").arg(source.id));
        // The frame as it is now fixes the picture size for the source's whole life, since the
        // source holds its configuration as a constant.
        configuration.filter.area = window->frame;
        configuration.filter.keptWindowIds = std::vector {window->id};
        configuration.filter.excludedWindowIds = options.excludedWindowIds;
        // Sharing one of our own windows on purpose shows it.
        configuration.filter.excludeCurrentProcess = !options.includeCurrentApplication && !ownProcess(*window);
    }
    const VideoDimensions size = fittedSize(configuration.filter.area.size(), options.dimensions);
    configuration.size = QSize(size.width, size.height);
    // A rate of zero or less becomes one frame per second.
    configuration.frameRate = std::max(1, options.fps);
    configuration.showsCursor = options.showCursor;
    // libwebrtc's encoders take 4:2:0: converted as the screen is read, the picture needs no BGRA
    // copy nor a second pass over it in the video source.
    configuration.pixelFormat = qv::PixelFormat::I420;
    return std::unique_ptr<VideoSource>(std::make_unique<DesktopScreenSource>(screen_, scheduler_, configuration));
}

} // namespace livekit
