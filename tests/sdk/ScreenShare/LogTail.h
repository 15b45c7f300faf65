#pragma once

#include "platform/base/DebugLog.h"

#include <QFile>
#include <QStringList>

namespace qv::test {

// The debug-log lines written after construction whose message starts with a prefix, without
// their time stamps.
class LogTail {
public:
    explicit LogTail(QString prefix)
        : prefix_(std::move(prefix))
        , start_(QFile(*qv::debugLogPath()).size())
    {}

    QStringList lines() const
    {
        QFile file(*qv::debugLogPath());
        if (!file.open(QIODevice::ReadOnly) || !file.seek(start_))
            return {};
        QStringList found;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const qsizetype stamp = line.indexOf(QStringLiteral("] "));
            const QString message = stamp < 0 ? line : line.mid(stamp + 2);
            if (message.startsWith(prefix_))
                found << message;
        }
        return found;
    }

private:
    QString prefix_;
    qint64 start_;
};

} // namespace qv::test
