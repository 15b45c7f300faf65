#pragma once

#include "app/Diagnostics/ErrorReporter.h"
#include "app/Diagnostics/PrivacyConsentStore.h"
#include "platform/base/DebugLog.h"
#include "platform/base/UserDefaults.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace qv::test {

// An error reporter over a private queue directory, virtual time, a real HTTP client and its own
// consent store, plus readers of what it left on disk and in the debug log.
class ErrorReporterHarness {
public:
    using Json = json::Json;

    ErrorReporterHarness()
    {
        QFile log(*debugLogPath());
        logOffset_ = log.exists() ? log.size() : 0;
    }

    QString root() const { return dir.filePath(QStringLiteral("errors")); }
    QString path(const QString &name) const { return root() + QLatin1Char('/') + name; }

    void start(const QString &uploadBase = QStringLiteral("http://127.0.0.1:9"))
    {
        reporter = std::make_unique<ErrorReporter>(Services {time, time, http},
                                                   ErrorReporter::Settings {root(), true, uploadBase, true}, consent,
                                                   [] { return true; });
        reporter->install();
        drain();
    }

    void drain() { ASSERT_TRUE(reporter->waitForQueuedWork(std::chrono::seconds(120))); }

    // Runs one upload pass and waits until it has ended and its queue step is done.
    bool uploadPass()
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        reporter->uploadPendingIfAllowed([done] { *done = true; });
        return waitUntil([&] { return done->load(); }, std::chrono::seconds(60)) &&
               reporter->waitForQueuedWork(std::chrono::seconds(60));
    }

    // Every event file of the queue by file name, parsed (null when it does not parse).
    std::map<QString, Json> files() const
    {
        std::map<QString, Json> result;
        for (const QFileInfo &info : QDir(root()).entryInfoList(QDir::Files)) {
            if (!info.fileName().endsWith(QLatin1String(".json"), Qt::CaseInsensitive) ||
                info.fileName() == QLatin1String(ErrorEventStore::kRateStateFileName))
                continue;
            auto parsed = json::readFile(info.filePath());
            result[info.fileName()] = parsed ? *parsed : Json();
        }
        return result;
    }

    Json rateState() const
    {
        auto parsed = json::readFile(path(QLatin1String(ErrorEventStore::kRateStateFileName)));
        return parsed ? *parsed : Json();
    }

    void writeFile(const QString &name, const QByteArray &bytes) const
    {
        QDir().mkpath(root());
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    void writeEvent(const Json &event) const
    {
        QDir().mkpath(root());
        ASSERT_TRUE(json::writeFileAtomic(
            path(QString::fromStdString(event["clientReportId"].get<std::string>()) + QStringLiteral(".json")), event));
    }

    // A queued event as the reporter writes it.
    static Json event(const std::string &id, std::int64_t occurredAtMs, std::int64_t attempts = 0)
    {
        return Json {
            {"clientReportId", id},
            {"occurredAt", occurredAtMs},
            {"kind", "error"},
            {"category", "network"},
            {"exceptionType", "Timeout"},
            {"message", "queued " + id},
            {"stack", ""},
            {"thread", "main"},
            {"page", "home"},
            {"context", {{"pid", 1}}},
            {"sessionUptimeSecs", 1},
            {"duringClass", false},
            {"classElapsedSecs", 0},
            {"roomId", ""},
            {"sessionId", ""},
            {"uid", 0},
            {"role", ""},
            {"eventCount", 1},
            {"fingerprint", "fp-" + id},
            {"attempts", attempts},
            {"lastSeenAt", occurredAtMs},
        };
    }

    // What the debug log received since this harness was made.
    QString log() const
    {
        QFile file(*debugLogPath());
        if (!file.open(QIODevice::ReadOnly) || !file.seek(logOffset_))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    QTemporaryDir dir;
    VirtualTime time;
    HttpClient http {time};
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.json"))};
    PrivacyConsentStore consent {defaults, time};
    std::unique_ptr<ErrorReporter> reporter;

private:
    qint64 logOffset_ = 0;
};

} // namespace qv::test
