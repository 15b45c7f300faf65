/*
 * Keeps the latest status text and logs it unless it is empty.
 */
#include "app/Shared/InClassStatusSink.h"

#include "platform/base/DebugLog.h"

void InClassStatusSink::setStringValue(const QString &text)
{
    stringValue_ = text;
    if (!text.isEmpty())
        quorvaneDebugLog(QStringLiteral("classroom-status: ") + text);
}
