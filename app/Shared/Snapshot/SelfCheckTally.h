#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

// What a self-check found so far: how many expectations it evaluated and the messages of those
// that did not hold, in order. A failed expectation never stops the check.
struct SelfCheckTally {
    using Log = std::function<void(const QString &)>;

    int checks = 0;
    QStringList failures;

    // Counts one expectation and logs "✅ " or "❌ " and its message.
    void expect(bool held, const QString &message, const Log &log);
    // "失败 " + failures + "/" + checks + " 项:" + the messages joined with " / ".
    QString failureText() const;
};

// The bracket form of a list: each entry quoted, separated by a comma and a blank ("[]" when empty).
QString quotedList(const QStringList &entries);

// Runs the main event loop for `span` (a nested loop a Scheduler timer ends), so timers,
// animations and posted work proceed while a self-check waits.
void waitOnMainLoop(std::chrono::milliseconds span);
