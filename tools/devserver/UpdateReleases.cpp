/*
 * Keeps at most one offered release, answers update checks from it and serves its package. A
 * release text goes through parse, which validates it and opens the package, and then through
 * read, which measures and hashes the open file; only when both succeed does it replace release_.
 * setRelease does this in one go on the calling thread, while postRelease hands the reading to
 * reader_ and comes back through home_. So release_ is touched only on the owner's thread and
 * needs no lock.
 */
#include "tools/devserver/UpdateReleases.h"

#include "tools/devserver/Envelope.h"
#include "tools/devserver/RegularFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

namespace qv::devserver {
namespace {

// Keeps memory use small whatever the package size: a file of the full 1 GiB is read in 1024
// pieces.
constexpr qint64 kReadBytes = 1024 * 1024;

} // namespace

UpdateReleases::UpdateReleases(QObject &owner)
    : home_(owner)
{}

std::optional<QString> UpdateReleases::setFolder(const QString &folder)
{
    // mkpath also succeeds when the folder is already there, so only a folder that cannot be made
    // is an error.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QStringLiteral("cannot make the update folder %1").arg(folder);
    // Canonical, with links resolved, because parse compares it as a prefix with the canonical
    // path of a package.
    folder_ = QFileInfo(folder).canonicalFilePath();
    return std::nullopt;
}

Result<UpdateReleases::Asked, QString> UpdateReleases::parse(const QByteArray &text, bool anywhere) const
{
    const auto body = json::parse(text);
    if (!body || !body->is_object())
        return QStringLiteral("the release is not a JSON object");
    Asked asked;
    Release &release = asked.release;
    const QString named = json::qstring(*body, "packageFile").value_or(QString());
    release.version = json::qstring(*body, "version").value_or(QString());
    if (named.isEmpty() || release.version.isEmpty())
        return QStringLiteral("the release needs \"packageFile\" and \"version\"");
    if (!anywhere && folder_.isEmpty())
        return QStringLiteral("the server takes posted packages only from its update folder (--update-dir)");
    // A relative name is taken from the working directory for a release given at start, and from
    // the update folder for a posted one. absoluteFilePath leaves an absolute name as it is, so
    // the check below has to cover that case too.
    const QString path = anywhere ? QFileInfo(named).absoluteFilePath() : QDir(folder_).absoluteFilePath(named);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The canonical path has links and ".." resolved, so neither leads out of the folder. The
    // added slash keeps siblings out: with folder /srv/up, /srv/up2/a.gz does not match. A missing
    // file has an empty canonical path and is refused here as well.
    if (!anywhere && !canonical.startsWith(folder_ + u'/'))
        return QStringLiteral("%1 is no file in the update folder %2").arg(named, folder_);
    // The canonical path is empty for a missing file; falling back to the plain path lets the open
    // fail with its own message.
    auto package = openRegularFile(canonical.isEmpty() ? path : canonical);
    if (!package)
        return QStringLiteral("cannot read %1: %2").arg(named, package.error());
    // An early refusal by the size at opening; read counts again, as the file can still grow.
    if (package.value()->size() > kMaxPackageBytes)
        return QStringLiteral("%1 is larger than %2 bytes").arg(named).arg(kMaxPackageBytes);
    asked.package = std::move(package).value();
    release.packageFile = canonical;
    // The name comes from the path asked for, not from a link's target: latest.gz linking to
    // app-2.gz is offered and served as latest.gz.
    release.fileName = QFileInfo(path).fileName();
    release.force = json::boolean(*body, "force").value_or(false);
    release.blockedNotice = json::qstring(*body, "blockedNotice").value_or(QString());
    release.notes = json::qstring(*body, "notes").value_or(QString());
    // Left empty when absent, so that sizeBytes() and sha256() fall back to the values read from
    // the file.
    release.announcedBytes = json::int64(*body, "sizeBytes");
    release.announcedSha256 = json::qstring(*body, "sha256");
    return asked;
}

std::optional<QString> UpdateReleases::read(Asked &asked)
{
    QFile &package = *asked.package;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 bytes = 0;
    // An empty chunk means either the end of the file or a failed read, which is why the error is
    // checked after the loop.
    for (QByteArray chunk = package.read(kReadBytes); !chunk.isEmpty(); chunk = package.read(kReadBytes)) {
        bytes += chunk.size();
        // Exactly kMaxPackageBytes still passes; the first chunk beyond it ends the reading.
        if (bytes > kMaxPackageBytes)
            return QStringLiteral("%1 grew larger than %2 bytes").arg(asked.release.fileName).arg(kMaxPackageBytes);
        hash.addData(chunk);
    }
    if (package.error() != QFileDevice::NoError)
        return QStringLiteral("cannot read %1: %2").arg(asked.release.fileName, package.errorString());
    asked.release.fileBytes = bytes;
    asked.release.fileSha256 = QString::fromLatin1(hash.result().toHex());
    return std::nullopt;
}

std::optional<QString> UpdateReleases::setRelease(const QByteArray &json)
{
    auto parsed = parse(json, true);
    if (!parsed)
        return parsed.error();
    if (auto error = read(parsed.value()))
        return error;
    // Reached only after both steps succeeded, so a failed call leaves an earlier release on
    // offer.
    release_ = std::move(parsed.value().release);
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
    // With no release the answer names the client's own version as the latest, with hasUpdate
    // false.
    if (!release_)
        return envelope(data);
    const Release &r = *release_;
    // The links are built on the Host header, so they lead back to the address and port the client
    // itself used.
    const QString base = QStringLiteral("http://") + QString::fromUtf8(request.header("Host"));
    // Any difference counts, with no ordering of versions: a client running 2.0 is offered a
    // release 1.9 as an update.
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
    // The announced size and digest win over the file's own here, while servePackage sends the
    // file with its real size.
    data["sizeBytes"] = r.sizeBytes();
    data["sha256"] = r.sha256().toStdString();
    data["releaseNotes"] = r.notes.toStdString();
    data["publishedAt"] = QDateTime::currentSecsSinceEpoch();
    data["inAppUpdateBlocked"] = !r.blockedNotice.isEmpty();
    data["blockedNotice"] = r.blockedNotice.toStdString();
    return envelope(data);
}

void UpdateReleases::postRelease(const net::HttpServerRequest &request, net::HttpServer::Reply reply)
{
    // Parsed on the server's thread, so a malformed release is answered at once and folder_ is not
    // read from another thread.
    auto parsed = parse(request.body, false);
    if (!parsed)
        return reply(failure(400, 400, parsed.error().toStdString()));
    // Reading a large package takes a while; the server answers others meanwhile.
    reader_.async([this, asked = std::move(parsed).value(), reply = std::move(reply)]() mutable {
        // Works on the captured Asked alone and touches no member, so it can run beside check and
        // servePackage.
        auto error = read(asked);
        home_.post([this, release = std::move(asked.release), error = std::move(error), reply = std::move(reply)] {
            if (error)
                return reply(failure(400, 400, error->toStdString()));
            // Copied rather than moved, since the answer below still reads the version and digest.
            release_ = release;
            reply(envelope({{"version", release.version.toStdString()}, {"sha256", release.sha256().toStdString()}}));
        });
    });
}

net::HttpServerResponse UpdateReleases::servePackage(const QString &name) const
{
    // The name is only compared, never used as a path; the file opened is the one recorded with
    // the release.
    if (!release_ || name != release_->fileName)
        return failure(404, 404, "not found");
    auto package = openRegularFile(release_->packageFile);
    // The file may have been removed or replaced since it was hashed, so its opening and size are
    // checked for each request.
    if (!package || package.value()->size() > kMaxPackageBytes)
        return failure(404, 404, "not found");
    // Taken before the call below, which moves the file out of package.
    const qint64 size = package.value()->size();
    return net::HttpServerResponse::fromFile(200, {{"Content-Type", "application/gzip"}}, std::move(package).value(),
                                             size);
}

} // namespace qv::devserver
