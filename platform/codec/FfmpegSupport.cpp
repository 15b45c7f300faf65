/*
 * Gives the codec sources their shared libavutil helpers: readable codec names and errors, a
 * quieter log and an opened VAAPI device. Failures are built by error(), which keeps the numeric
 * code next to the text from errorText().
 */
#include "platform/codec/FfmpegSupport.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/hwcontext.h>
#include <libavutil/log.h>
}

#include <QDir>

#include <mutex>
#include <optional>

namespace qv {

QString codecName(VideoCodec codec)
{
    return codec == VideoCodec::H264 ? QStringLiteral("H.264") : QStringLiteral("H.265");
}

namespace ffmpeg {

void quietLibraryLogs()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

QString errorText(int averror)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return QString::fromUtf8(text);
}

Error error(const QString &domain, CodecError code, const QString &what, int averror)
{
    Error failure = codecError(domain, code, QStringLiteral("%1: %2").arg(what, errorText(averror)));
    failure.status = averror;
    return failure;
}

Result<BufferPtr> openVaapiDevice()
{
    const Error noDevice = codecError(QStringLiteral("VAAPI"), CodecError::Unavailable,
                                      QStringLiteral("no VAAPI render node under /dev/dri"));
    // Device nodes are neither regular files nor directories, so QDir lists them only with the
    // System filter. Sorting by name fixes the order in which they are tried.
    const QStringList nodes = QDir(QStringLiteral("/dev/dri"))
                                  .entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files, QDir::Name);
    if (nodes.isEmpty())
        return noDevice;
    std::optional<Error> last;
    for (const QString &node : nodes) {
        const QByteArray path = QStringLiteral("/dev/dri/%1").arg(node).toLocal8Bit();
        AVBufferRef *device = nullptr;
        const int status = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, path.constData(), nullptr, 0);
        // The new reference passes to the BufferPtr, which unreferences it when the caller is
        // done.
        if (status >= 0)
            return BufferPtr(device);
        last = error(QStringLiteral("VAAPI"), CodecError::Unavailable,
                     QStringLiteral("%1 does not open as a VAAPI device").arg(QString::fromLocal8Bit(path)), status);
    }
    // `last` is set here: the list was not empty, and each node that did not return a device
    // stored its error.
    return *last;
}

} // namespace ffmpeg
} // namespace qv
