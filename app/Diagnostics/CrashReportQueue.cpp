/*
 * Keeps the on-disk queue of crash reports: it orders the report directories under one root, trims
 * them to the limits, prints them for the self-check and judges the server's answer to an upload.
 * No list is held in memory; each call rereads the root, so changes made on disk between calls are
 * seen. Trimming works on the upload order and removes from its front, so the report next in line
 * to be sent is also the first to be dropped. classify touches no files and leaves acting on its
 * verdict to the caller.
 */
#include "app/Diagnostics/CrashReportQueue.h"

#include "app/Diagnostics/CrashReportFile.h"
#include "platform/base/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

using qv::json::Json;

// Adds up the files directly inside dir, hidden and system ones included; nested directories are
// not entered.
std::int64_t directoryBytes(const QString &dir)
{
    std::int64_t bytes = 0;
    for (const QFileInfo &entry : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        bytes += entry.size();
    return bytes;
}

} // namespace

CrashReportQueue::CrashReportQueue(QString root)
    : root_(std::move(root))
{}

QStringList CrashReportQueue::subdirectories() const
{
    QStringList dirs;
    for (const QFileInfo &entry : QDir(root_).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        dirs << entry.absoluteFilePath();
    return dirs;
}

QStringList CrashReportQueue::pendingReportDirs() const
{
    std::vector<std::pair<std::int64_t, QString>> reports;
    for (const QString &dir : subdirectories())
        if (const auto report =
                CrashReportFile::readObject(QDir(dir).filePath(QLatin1String(CrashReportFile::kFileName)))) {
            // A report whose time is missing or no usable integer sorts as 0, so it is uploaded
            // before dated ones and dropped before them too.
            const auto it = report->find("occurredAt");
            const std::int64_t occurredAt = it == report->end() ? 0 : qv::json::toInt64(*it).value_or(0);
            reports.emplace_back(occurredAt, dir);
        }
    std::stable_sort(reports.begin(), reports.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList dirs;
    for (auto &report : reports)
        dirs << std::move(report.second);
    return dirs;
}

void CrashReportQueue::enforceLimits(const QString &reason) const
{
    QStringList queue = pendingReportDirs();
    const auto totalBytes = [&queue] {
        std::int64_t bytes = 0;
        for (const QString &dir : queue)
            bytes += directoryBytes(dir);
        return bytes;
    };
    // The size is measured again after each removal because queue has shrunk. With 22 small
    // reports the two oldest go; a single report above kMaxPendingBytes goes as well and leaves
    // the queue empty. takeFirst shortens the list even if the deletion fails, so the loop ends.
    while (!queue.isEmpty() && (std::size_t(queue.size()) > kMaxPendingReports || totalBytes() > kMaxPendingBytes)) {
        const QString oldest = queue.takeFirst();
        QDir(oldest).removeRecursively();
        quorvaneDebugLog(QStringLiteral("crash: 待传队列超限(%1),丢最旧 %2").arg(reason, QFileInfo(oldest).fileName()));
    }
}

QStringList CrashReportQueue::summary(const QString &uploadBase) const
{
    QStringList lines;
    // Walks all subdirectories and not just pending reports, so one without a readable report.json
    // still gets a line, with "-" and 0 in place of its fields.
    for (const QString &dir : subdirectories()) {
        const auto report = CrashReportFile::readObject(QDir(dir).filePath(QLatin1String(CrashReportFile::kFileName)));
        const Json object = report.value_or(Json::object());
        const auto text = [&](std::string_view key) {
            return qv::json::qstring(object, key).value_or(QStringLiteral("-"));
        };
        const auto raw = CrashReportFile::readText(QDir(dir).filePath(QLatin1String(CrashReportFile::kRawFileName)),
                                                   CrashReportFile::kReadMaxBytes);
        lines << QStringLiteral(
                     "Quorvane: crashSelfCheck [%1] kind=%2 channel=%3 duringClass=%4 attempts=%5 raw=%6 uploaded=%7")
                     .arg(QFileInfo(dir).fileName(), text("kind"), text("buildChannel"),
                          qv::json::boolean(object, "duringClass").value_or(false) ? QStringLiteral("true")
                                                                                   : QStringLiteral("false"))
                     .arg(qv::json::int64(object, "attempts").value_or(0))
                     .arg(raw ? raw->toUtf8().size() : 0)
                     .arg(QFile::exists(QDir(dir).filePath(QLatin1String(CrashReportFile::kUploadedFileName)))
                              ? QStringLiteral("true")
                              : QStringLiteral("false"));
    }
    std::sort(lines.begin(), lines.end());
    // Counted before the two header lines go in. The root line is prepended last and therefore
    // comes out first.
    const qsizetype count = lines.size();
    lines.prepend(QStringLiteral("Quorvane: crashSelfCheck 剩余报告目录 %1 个").arg(count));
    lines.prepend(QStringLiteral("Quorvane: crashSelfCheck root=%1 上传base=%2").arg(root_, uploadBase));
    return lines;
}

void CrashReportQueue::markUploaded(const QString &dir)
{
    // The marker goes first, so if the deletion leaves the directory behind, summary shows it with
    // uploaded=true.
    QFile marker(QDir(dir).filePath(QLatin1String(CrashReportFile::kUploadedFileName)));
    if (marker.open(QIODevice::WriteOnly))
        marker.close();
    QDir(dir).removeRecursively();
}

CrashReportQueue::Verdict CrashReportQueue::classify(const qv::Result<qv::HttpResponse> &reply)
{
    // Starts as failed with status 0, so a transport failure only has to add its message.
    Verdict verdict;
    if (!reply) {
        verdict.error = reply.error().message;
        return verdict;
    }
    verdict.status = reply->status;
    const auto body = qv::json::parse(reply->body);
    std::optional<bool> stored;
    if (body && body->is_object()) {
        verdict.code = qv::json::int64(*body, "code");
        if (const auto data = body->find("data"); data != body->end() && data->is_object()) {
            stored = qv::json::boolean(*data, "stored");
            verdict.reason = qv::json::qstring(*data, "reason").value_or(QString());
        }
    }
    // An absent "stored" is an empty optional and does not equal false. An explicit false wins
    // over the status: 200 with code 0 and stored=false is refused.
    if (stored == false) {
        verdict.kind = Verdict::Kind::refused;
        return verdict;
    }
    // A 2xx answer without a code of its own (no JSON, no integer "code") took the report too:
    // counting it as failed would send the same report again at every launch.
    const bool success = verdict.status >= 200 && verdict.status <= 299;
    // 200 with code 0 is delivered, while 200 with code 5 and 500 with code 0 both stay failed.
    if (success && (!verdict.code || *verdict.code == 0 || *verdict.code == 10001))
        verdict.kind = Verdict::Kind::delivered;
    return verdict;
}
