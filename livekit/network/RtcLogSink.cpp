#include "livekit/network/RtcLogSink.h"

#include "platform/base/DebugLog.h"

#include <mutex>
#include <rtc_base/logging.h>

namespace livekit::network {
namespace {

class RtcLogSink final : public rtc::LogSink {
public:
    void OnLogMessage(const std::string &message) override
    {
        // libwebrtc counts the blocking calls of every teardown at warning level; they tell of
        // no fault and would bury the lines that do.
        if (message.find("): Blocking ") != std::string::npos)
            return;
        quorvaneDebugLog(QStringLiteral("webrtc: ") + QString::fromStdString(message).trimmed());
    }
};

} // namespace

void routeRtcLogging()
{
    static std::once_flag once;
    std::call_once(once, [] {
        rtc::LogMessage::LogToDebug(rtc::LS_NONE);
        rtc::LogMessage::SetLogToStderr(false);
        static RtcLogSink sink;
        rtc::LogMessage::AddLogToStream(&sink, rtc::LS_WARNING);
    });
}

} // namespace livekit::network
