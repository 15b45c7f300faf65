/*
 * Counts expectations, keeps the messages of the failed ones and formats both as text for
 * self-checks, with a wait that runs on the shared scheduler.
 */
#include "app/Shared/Snapshot/SelfCheckTally.h"

#include "app/Shared/Snapshot/MainLoopWait.h"
#include "platform/base/Scheduler.h"

void SelfCheckTally::expect(bool held, const QString &message, const Log &log)
{
    ++checks;
    log((held ? QStringLiteral("✅ ") : QStringLiteral("❌ ")) + message);
    if (!held)
        failures << message;
}

QString SelfCheckTally::failureText() const
{
    // Messages are appended after both arg calls, so a "%1" inside one stays untouched. Failures a
    // and b out of five checks end in "2/5 项:a / b".
    return QStringLiteral("失败 %1/%2 项:").arg(failures.size()).arg(checks) + failures.join(QStringLiteral(" / "));
}

QString quotedList(const QStringList &entries)
{
    QStringList quoted;
    for (const QString &entry : entries)
        quoted << QLatin1Char('"') + entry + QLatin1Char('"');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

void waitOnMainLoop(std::chrono::milliseconds span)
{
    runMainLoopFor(span, qv::QtScheduler::shared());
}
