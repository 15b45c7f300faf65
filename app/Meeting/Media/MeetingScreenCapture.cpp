#include "app/Meeting/Media/MeetingScreenCapture.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "platform/capture/ScreenCapturer.h"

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
