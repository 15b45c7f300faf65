/*
 * Turns share adapter events into short text lines, so that a test can compare a whole run with a
 * list of strings. The callback from sink() appends to the lines and tracks the thread; tests then
 * read everything, or only what came after a position they noted earlier.
 */
#pragma once

#include "sdk/ScreenShare/LiveKitScreenShareHost.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <memory>

namespace qv::test {

// A share sink that writes each event as one line ("connected", "error -1 <reason>",
// "remoteStarted <sid>", "resize 640x360", "windowFrame 10,20 500x500", "windowFrame none" ...)
// and notes whether every event came on the main thread.
struct ShareSinkLog {
    QStringList lines;
    bool allOnMainThread = true;

    ScreenShareSink sink()
    {
        // The callback holds a pointer to this object, so the log must stay in place and outlive
        // whatever keeps the sink.
        return [this](const ScreenShareAdapterEvent &event) {
            // One event on another thread turns the flag false for good; later events cannot set
            // it back.
            allOnMainThread = allOnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            lines << text(event);
        };
    }
    QStringList from(qsizetype first) const { return lines.mid(first); }
    QStringList starting(const QString &word, qsizetype first = 0) const
    {
        QStringList found;
        // Compares the whole first word, so "started" does not also match "remoteStarted s1".
        for (const QString &line : lines.mid(first))
            if (line.section(u' ', 0, 0) == word)
                found << line;
        return found;
    }

    static QString text(const ScreenShareAdapterEvent &event)
    {
        namespace E = ScreenShareAdapterEvents;
        if (const auto *e = std::get_if<E::Error>(&event))
            return QStringLiteral("error %1 %2").arg(e->error.code).arg(e->error.reason);
        if (const auto *e = std::get_if<E::RemoteStarted>(&event))
            return QStringLiteral("remoteStarted ") + e->shareId;
        if (const auto *e = std::get_if<E::RemoteEnded>(&event))
            return QStringLiteral("remoteEnded ") + e->shareId;
        if (const auto *e = std::get_if<E::Resize>(&event))
            return QStringLiteral("resize %1x%2").arg(e->width).arg(e->height);
        if (const auto *e = std::get_if<E::WindowFrame>(&event))
            return e->frame ? QStringLiteral("windowFrame %1,%2 %3x%4")
                                  .arg(e->frame->x())
                                  .arg(e->frame->y())
                                  .arg(e->frame->width())
                                  .arg(e->frame->height())
                            : QStringLiteral("windowFrame none");
        if (std::holds_alternative<E::Audio>(event))
            return QStringLiteral("audio");
        if (std::holds_alternative<E::Connected>(event))
            return QStringLiteral("connected");
        if (std::holds_alternative<E::Started>(event))
            return QStringLiteral("started");
        // Reached by any event not matched above, so a newly added event type would read as
        // "stopped" until it gets a branch.
        return QStringLiteral("stopped");
    }
};

} // namespace qv::test
