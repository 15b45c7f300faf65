/*
 * Appends time-stamped UTF-8 lines to a log file and echoes each message to standard output.
 * quorvaneDebugLog builds the line first, then writes file and echo under the sink's lock, so both
 * show messages from several threads in the same order. The descriptor stays open between calls,
 * and each write checks that it still belongs to the file the path names. Without an
 * application-support directory nothing is written, not even the echo.
 */
#include "platform/base/DebugLog.h"

#include "platform/base/Paths.h"
#include "platform/base/StandardStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>
#include <ctime>
#include <mutex>

namespace {

constexpr const char *kLogFileName = "quorvane-mac.log";

// One descriptor opened with O_APPEND, reopened when the path changes or the file was removed or
// replaced, so every line reaches the file that is there now without an open/close per call.
struct LogSink {
    std::mutex lock;
    int fd = -1;
    QByteArray path;
    dev_t device = 0;
    ino_t inode = 0;

    // The caller must hold `lock`.
    void writeLine(const QByteArray &filePath, const QByteArray &line)
    {
        struct stat st {};
        const bool present = ::stat(filePath.constData(), &st) == 0;
        // Device and inode together identify a file. After a rename or deletion the open
        // descriptor would go on writing to the old inode, out of sight of the path.
        if (fd < 0 || path != filePath || !present || st.st_dev != device || st.st_ino != inode) {
            if (fd >= 0)
                ::close(fd);
            fd = ::open(filePath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
            path = filePath;
            if (fd >= 0 && ::fstat(fd, &st) == 0) {
                device = st.st_dev;
                inode = st.st_ino;
            }
        }
        if (fd < 0)
            return;
        const char *data = line.constData();
        qsizetype left = line.size();
        while (left > 0) {
            // A write may take part of the line: if 60 of 100 bytes go out, the next round sends
            // the other 40. EINTR means nothing was written, so the same bytes are tried again.
            const ssize_t n = ::write(fd, data, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            data += n;
            left -= n;
        }
    }
};

LogSink &sink()
{
    static LogSink *instance = new LogSink; // never destroyed: threads may log during exit
    return *instance;
}

QByteArray timestampUtc()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    gmtime_r(&now, &tm);
    char buffer[40];
    // The result has 28 characters, as in "[2001-02-03 04:05:06 +0000] ", so it fits the 40-byte
    // buffer; the returned length leaves out the terminator.
    const size_t n = std::strftime(buffer, sizeof buffer, "[%Y-%m-%d %H:%M:%S +0000] ", &tm);
    return QByteArray(buffer, qsizetype(n));
}

} // namespace

namespace qv {
std::optional<QString> debugLogPath()
{
    const auto dir = paths::applicationSupport();
    if (!dir)
        return std::nullopt;
    return *dir + QLatin1Char('/') + QLatin1String(kLogFileName);
}
} // namespace qv

void quorvaneDebugLog(const QString &message)
{
    const auto dir = qv::paths::applicationSupport();
    if (!dir)
        return;
    qv::paths::ensureDirectory(*dir);
    const QByteArray text = message.toUtf8();
    const QByteArray line = timestampUtc() + text + '\n';
    const QByteArray filePath = QFile::encodeName(*dir + QLatin1Char('/') + QLatin1String(kLogFileName));

    LogSink &s = sink();
    std::lock_guard guard(s.lock);
    s.writeLine(filePath, line);
    qv::writeStandardOutput(QStringLiteral("QUORVANE_LOG ") + message + QLatin1Char('\n'));
}
