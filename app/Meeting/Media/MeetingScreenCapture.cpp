#include "app/Meeting/Media/MeetingScreenCapture.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "platform/capture/CaptureExclusion.h"

#include <QCoreApplication>
#include <QThreadPool>

void MeetingScreenCapture::loadSources(std::shared_ptr<qv::capture::ScreenCapturer> capturer,
                                       std::function<void(std::vector<MeetingScreenSource>)> completion)
{
    const auto ownPid = std::uint32_t(QCoreApplication::applicationPid());
    QThreadPool::globalInstance()->start([capturer = std::move(capturer), completion = std::move(completion), ownPid] {
        std::vector<MeetingScreenSource> sources;
        const auto content = capturer->content();
        if (content.ok()) {
            sources = MeetingScreenSource::fromContent(content.value(), ownPid);
        } else {
            const qv::Error &error = content.error();
            quorvaneDebugLog(QStringLiteral("screen-capture: ShareableContent 失败 %1 (domain=%2 code=%3)")
                                 .arg(error.message, error.domain)
                                 .arg(error.code));
        }
        qv::onMain([completion, sources = std::move(sources)] { completion(sources); });
    });
}

std::optional<qv::capture::CaptureDisplay> MeetingScreenCapture::display(const QRect &rect,
                                                                         const qv::capture::ShareableContent &content)
{
    std::optional<qv::capture::CaptureDisplay> best;
    qint64 bestOverlap = 0;
    for (const auto &display : content.displays) {
        const QRect overlap = rect.intersected(display.frame);
        const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        if (!best || area > bestOverlap) {
            best = display;
            bestOverlap = area;
        }
    }
    return best;
}

bool MeetingScreenCapture::staysInPicture(const qv::capture::CaptureWindow &window, std::uint32_t ownPid)
{
    return window.pid == ownPid &&
           (window.title == kAnnotationOverlayTitle || qv::capture::recordedWindowLevel(window.id) >= kKeptWindowLevel);
}

std::vector<std::uint32_t> MeetingScreenCapture::ownNormalWindows(const qv::capture::ShareableContent &content,
                                                                  const qv::capture::CaptureDisplay &display,
                                                                  std::uint32_t ownPid)
{
    std::vector<std::uint32_t> ids;
    for (const auto &window : content.windows) {
        if (window.onScreen && window.frame.intersects(display.frame) && window.pid == ownPid &&
            !staysInPicture(window, ownPid))
            ids.push_back(window.id);
    }
    return ids;
}

std::vector<std::uint32_t> MeetingScreenCapture::otherWindows(const qv::capture::ShareableContent &content,
                                                              std::uint32_t keptWindowId,
                                                              const qv::capture::CaptureDisplay &display,
                                                              std::uint32_t ownPid)
{
    std::vector<std::uint32_t> ids;
    for (const auto &window : content.windows) {
        if (window.onScreen && window.frame.intersects(display.frame) && window.id != keptWindowId &&
            !staysInPicture(window, ownPid))
            ids.push_back(window.id);
    }
    return ids;
}

qv::capture::ContentFilter MeetingScreenCapture::makeDisplayFilter(const qv::capture::CaptureDisplay &display,
                                                                   std::vector<std::uint32_t> excludedWindowIds)
{
    qv::capture::ContentFilter filter;
    filter.area = display.frame;
    filter.excludedWindowIds = std::move(excludedWindowIds);
    return filter;
}
