#include "tools/devserver/UpdateReleases.h"

#include "tools/devserver/Envelope.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

namespace qv::devserver {

std::optional<QString> UpdateReleases::setRelease(const QByteArray &text)
{
    const auto body = json::parse(text);
    if (!body || !body->is_object())
        return QStringLiteral("the release is not a JSON object");
    Release release;
    release.packageFile = json::qstring(*body, "packageFile").value_or(QString());
    release.version = json::qstring(*body, "version").value_or(QString());
    if (release.packageFile.isEmpty() || release.version.isEmpty())
        return QStringLiteral("the release needs \"packageFile\" and \"version\"");
    QFile file(release.packageFile);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(release.packageFile, file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QStringLiteral("cannot read %1").arg(release.packageFile);
    release.fileName = QFileInfo(release.packageFile).fileName();
    release.force = json::boolean(*body, "force").value_or(false);
    release.blockedNotice = json::qstring(*body, "blockedNotice").value_or(QString());
    release.notes = json::qstring(*body, "notes").value_or(QString());
    release.sizeBytes = json::int64(*body, "sizeBytes").value_or(file.size());
    release.sha256 = json::qstring(*body, "sha256").value_or(QString::fromLatin1(hash.result().toHex()));
    release_ = std::move(release);
    return std::nullopt;
}

net::HttpServerResponse UpdateReleases::check(const net::HttpServerRequest &request) const
{
    const QUrlQuery query(QString::fromUtf8(request.query));
    const QString platform = query.queryItemValue(QStringLiteral("platform"), QUrl::FullyDecoded);
    const QString version = query.queryItemValue(QStringLiteral("version"), QUrl::FullyDecoded);
    json::Json data = {{"platform", platform.toStdString()},
                       {"currentVersion", version.toStdString()},
                       {"latestVersion", version.toStdString()},
                       {"hasUpdate", false},
                       {"source", "devserver"}};
    if (!release_)
        return envelope(data);
    const Release &r = *release_;
    const QString base = QStringLiteral("http://") + QString::fromUtf8(request.header("Host"));
    const bool hasUpdate = r.version != version;
    data["latestVersion"] = r.version.toStdString();
    data["hasUpdate"] = hasUpdate;
    data["updateType"] = r.force ? "force" : "optional";
    data["force"] = r.force;
    data["downloadUrl"] = (base + QStringLiteral("/__dev/update/")).toStdString();
    data["packageUrl"] =
        (base + QStringLiteral("/__dev/update/") + QString::fromUtf8(QUrl::toPercentEncoding(r.fileName)))
            .toStdString();
    data["fileName"] = r.fileName.toStdString();
    data["sizeBytes"] = r.sizeBytes;
    data["sha256"] = r.sha256.toStdString();
    data["releaseNotes"] = r.notes.toStdString();
    data["publishedAt"] = QDateTime::currentSecsSinceEpoch();
    data["inAppUpdateBlocked"] = !r.blockedNotice.isEmpty();
    data["blockedNotice"] = r.blockedNotice.toStdString();
    return envelope(data);
}

net::HttpServerResponse UpdateReleases::postRelease(const net::HttpServerRequest &request)
{
    if (const auto error = setRelease(request.body))
        return failure(400, 400, error->toStdString());
    return envelope({{"version", release_->version.toStdString()}, {"sha256", release_->sha256.toStdString()}});
}

net::HttpServerResponse UpdateReleases::servePackage(const QString &name) const
{
    if (!release_ || name != release_->fileName)
        return failure(404, 404, "not found");
    QFile file(release_->packageFile);
    if (!file.open(QIODevice::ReadOnly))
        return failure(404, 404, "not found");
    net::HttpServerResponse response;
    response.headers = {{"Content-Type", "application/gzip"}};
    response.body = file.readAll();
    return response;
}

} // namespace qv::devserver
