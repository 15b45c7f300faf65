/*
 * Compares the server's picture version with the one stored on disk and, when they differ, brings
 * in the new picture. refreshHostBackground() chains the steps: fetchMeta() reads the JSON
 * envelope, ensure() decides whether to load, and download() streams into a ".download" file that
 * becomes the cached picture only after its checks. The state that lasts between runs is the pair
 * of cache files, picture and version text; the store itself holds just the client and the base
 * address.
 */
#include "app/Classroom/ClassroomBackgroundStore.h"

#include "platform/base/DebugLog.h"
#include "platform/base/HttpDownload.h"
#include "platform/base/Json.h"
#include "platform/base/Paths.h"
#include "sdk/ClassroomBackgroundImage.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace {

using Meta = ClassroomBackgroundStore::Meta;

// Used for the metadata request and for both limits of the picture download.
constexpr std::chrono::milliseconds kTimeout {10000};
const QString kKeepsPrevious = QStringLiteral(",沿用本地缓存/内置图");

void logLine(const QString &text)
{
    quorvaneDebugLog(QStringLiteral("classroom-bg: ") + text);
}

qv::Error storeError(ClassroomBackgroundStore::StoreError code, const QString &message)
{
    return qv::Error {QLatin1String(ClassroomBackgroundStore::kErrorDomain), std::int64_t(code), message};
}

qv::Error decodeError(const QString &message)
{
    return qv::Error {QStringLiteral("ClassroomBackgroundStore.Envelope"), 0, message};
}

// An optional member: absent and null are none; any other type than `T` is an error.
template <class T> qv::Result<std::optional<T>> member(const qv::json::Json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::optional<T> {};
    // The branch is chosen by `T` at compile time, with integers as the last case. A value of the
    // wrong type drops out of its branch to the error at the end, so a "version" of 12 is refused
    // and not turned into text.
    if constexpr (std::is_same_v<T, QString>) {
        if (found->is_string())
            return std::optional<T> {qv::json::toQString(found->template get<std::string>())};
    } else if constexpr (std::is_same_v<T, bool>) {
        if (found->is_boolean())
            return std::optional<T> {found->template get<bool>()};
    } else {
        if (const auto number = qv::json::toInt64(*found))
            return std::optional<T> {*number};
    }
    return decodeError(QStringLiteral("\"%1\" 的类型不对").arg(QLatin1String(key)));
}

// The envelope's "data": none when absent or null; an error for a body that is not the envelope.
qv::Result<std::optional<Meta>> decodeEnvelope(const QByteArray &body)
{
    const auto parsed = qv::json::parse(body);
    if (!parsed)
        return parsed.error();
    const qv::json::Json &envelope = *parsed;
    if (!envelope.is_object())
        return decodeError(QStringLiteral("应答不是 JSON 对象"));
    // Only the type matters here: an absent or null "code" passes, a text one makes the body a
    // decode error.
    if (const auto code = member<std::int64_t>(envelope, "code"); !code)
        return code.error();
    const auto found = envelope.find("data");
    if (found == envelope.end() || found->is_null())
        return std::optional<Meta> {};
    if (!found->is_object())
        return decodeError(QStringLiteral("\"data\" 的类型不对"));
    const auto url = member<QString>(*found, "url");
    const auto version = member<QString>(*found, "version");
    const auto updatedAt = member<QString>(*found, "updatedAt");
    const auto isDefault = member<bool>(*found, "isDefault");
    const auto source = member<QString>(*found, "source");
    // These four share one result type and fit one loop; isDefault holds a bool and is tested on
    // its own below.
    for (const auto *failed : {&url, &version, &updatedAt, &source})
        if (!*failed)
            return failed->error();
    if (!isDefault)
        return isDefault.error();
    if (!*url || !*version)
        return decodeError(QStringLiteral("\"data\" 缺少 \"url\" 或 \"version\""));
    // The first star opens the Result, the second the optional. The last three members may be
    // absent, so they stay optional.
    return std::optional<Meta> {Meta {**url, **version, *updatedAt, *isDefault, *source}};
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress reads only literal addresses and looks up no names, so any other host name
    // gives a null address and counts as not loopback.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Replaces `path` with `bytes` through a temporary file, so a failure leaves the old file whole.
qv::Result<void> writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // The old file is replaced by commit() alone; when open or write fails first, QSaveFile drops
    // its temporary file on destruction.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return qv::Error {QStringLiteral("ClassroomBackgroundStore.File"), 0,
                          path + QStringLiteral(": ") + file.errorString()};
    return {};
}

} // namespace

ClassroomBackgroundStore::ClassroomBackgroundStore(qv::HttpClient &client, QString bizServerBase)
    : client_(client)
    , base_(std::move(bizServerBase))
{}

std::optional<QUrl> ClassroomBackgroundStore::endpointURL(const QString &base)
{
    QString trimmed = base.trimmed();
    // All trailing slashes go, so "base//" and "base" give the same address. A base of nothing but
    // slashes ends up empty and yields none.
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed + QStringLiteral("/api/v1/classroom/background"), QUrl::StrictMode);
    // A base without a scheme still parses as a valid relative URL, hence the separate scheme
    // test.
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

bool ClassroomBackgroundStore::looksLikeJPEG(const QByteArray &bytes)
{
    // The casts matter where char is signed: there a 0xFF byte would compare as -1 and never
    // match.
    return bytes.size() >= 3 && std::uint8_t(bytes[0]) == 0xFF && std::uint8_t(bytes[1]) == 0xD8;
}

bool ClassroomBackgroundStore::isSHA256Hex(const QString &text)
{
    for (const QChar c : text) {
        // Explicit ranges, because QChar's own digit test also accepts digits of other scripts.
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

void ClassroomBackgroundStore::fetchMeta(std::function<void(std::optional<Meta>)> completion) const
{
    const auto endpoint = endpointURL(base_);
    if (!endpoint) {
        // Posted and not called directly, so the completion does not run inside fetchMeta()
        // itself.
        qv::mainExecutor().post([completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    qv::HttpRequest request;
    request.url = *endpoint;
    request.headers = {{"Accept", "application/json"}};
    request.timeout = kTimeout;
    // The handler captures the completion and not `this`; a caller that needs the store afterwards
    // must keep it alive, as refreshHostBackground() does.
    client_.send(std::move(request), [completion = std::move(completion)](qv::Result<qv::HttpResponse> response) {
        if (!response) {
            logLine(QStringLiteral("元数据获取失败 ") + response.error().message + kKeepsPrevious);
            return completion(std::nullopt);
        }
        if (response->status < 200 || response->status > 299) {
            logLine(QStringLiteral("元数据 HTTP ") + QString::number(response->status) + kKeepsPrevious);
            return completion(std::nullopt);
        }
        const auto decoded = decodeEnvelope(response->body);
        if (!decoded) {
            logLine(QStringLiteral("元数据获取失败 ") + decoded.error().message + kKeepsPrevious);
            return completion(std::nullopt);
        }
        const std::optional<Meta> &meta = *decoded;
        // Texts of only white space count as missing. The metadata is passed on untrimmed;
        // ensure() trims the version where it compares.
        if (!meta || meta->url.trimmed().isEmpty() || meta->version.trimmed().isEmpty()) {
            logLine(QStringLiteral("元数据缺 url/version") + kKeepsPrevious);
            return completion(std::nullopt);
        }
        completion(meta);
    });
}

void ClassroomBackgroundStore::ensure(const Meta &meta, std::function<void(bool)> completion) const
{
    // Every outcome goes through the main executor, so even the "already current" answer arrives
    // after ensure() has returned.
    const auto done = [completion](bool written) {
        qv::mainExecutor().post([completion, written] { completion(written); });
    };
    const auto directory = ClassroomBackgroundImage::cacheDirectory();
    const auto picturePath = ClassroomBackgroundImage::cacheFile();
    const auto versionPath = ClassroomBackgroundImage::versionFile();
    const QString version = meta.version.trimmed();
    // Governs two later steps: whether plain http is accepted and whether the bytes are hashed. A
    // version such as "v3" is only a label, so it needs https or a loopback host and its picture
    // gets no hash check.
    const bool digest = version.size() == 64 && isSHA256Hex(version);
    if (picturePath && versionPath) {
        // Both sides trimmed: a version sent with white space around it is still the stored one.
        QFile stored(*versionPath);
        // The picture must exist too: a version file left without its picture leads to a new
        // download.
        if (stored.open(QIODevice::ReadOnly) && QString::fromUtf8(stored.readAll()).trimmed() == version &&
            QFile::exists(*picturePath))
            return done(false);
    }
    const QUrl url(meta.url);
    const QString scheme = url.scheme().toLower();
    // Plain http only where nobody on the way can swap the picture: a loopback host, or a version
    // that is the digest the bytes must match.
    const bool secure = scheme == QStringLiteral("https") ||
                        (scheme == QStringLiteral("http") && (isLoopbackHost(url.host()) || digest));
    if (!url.isValid() || !secure) {
        logLine(QStringLiteral("图片地址不合法") + kKeepsPrevious);
        return done(false);
    }
    const auto diskFailure = [done](const QString &message) {
        logLine(QStringLiteral("下载/落盘失败 ") + message + kKeepsPrevious);
        done(false);
    };
    if (!directory || !qv::paths::ensureDirectory(*directory))
        return diskFailure(QStringLiteral("无法创建缓存目录 ") + directory.value_or(QString()));
    // Kept beside the final picture, so the rename below stays within one file system and replaces
    // the old file in a single step.
    const QString partial = *picturePath + QStringLiteral(".download");
    download(
        url, partial,
        [partial, picturePath = *picturePath, versionPath = *versionPath, metaVersion = meta.version, version, digest,
         done, diskFailure](qv::Result<QByteArray> bytes) {
            if (!bytes)
                return diskFailure(bytes.error().message);
            // For a complete download with the wrong content: the partial file is deleted and the
            // cached picture and version are not touched.
            const auto refuse = [partial, done](const QString &text) {
                QFile::remove(partial);
                logLine(text);
                done(false);
            };
            if (!looksLikeJPEG(*bytes))
                return refuse(QStringLiteral("下载内容不是 JPEG,放弃本次更新"));
            // toHex() gives lowercase digits, so a version sent in capitals has to be lowered or
            // it would never match.
            if (digest && sha256Hex(*bytes) != version.toLower())
                return refuse(QStringLiteral("sha256 校验失败,放弃本次更新"));
            // The picture first: a failure before the version leaves the old version text, and
            // the next refresh downloads the picture again.
            if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(picturePath).constData()) != 0) {
                QFile::remove(partial);
                return diskFailure(picturePath + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
            }
            // Stores the version as received, white space included; the comparison in ensure()
            // trims what it reads back.
            if (const auto written = writeAtomically(versionPath, metaVersion.toUtf8()); !written)
                return diskFailure(written.error().message);
            done(true);
        });
}

// Streams the body to `filePath` and then reads it back for the caller. The progress and finished
// handlers share one completion slot, and whichever settles the transfer empties it, so the caller
// gets one answer.
void ClassroomBackgroundStore::download(const QUrl &url, const QString &filePath,
                                        std::function<void(qv::Result<QByteArray>)> completion) const
{
    qv::HttpDownloadRequest request;
    request.url = url;
    request.headers = {{"Accept", "application/octet-stream"}};
    request.filePath = filePath;
    request.maxBytes = kMaxPictureBytes;
    request.stallTimeout = kTimeout;
    // Equal to the stall limit, so a slow transfer that keeps moving is still ended after 10
    // seconds.
    request.wholeTimeout = kTimeout;
    auto finish = std::make_shared<std::function<void(qv::Result<QByteArray>)>>(std::move(completion));
    auto transfer = std::make_shared<std::weak_ptr<qv::HttpDownload>>(); // weak: the handlers live in it
    const auto tooLarge = [] { return storeError(StoreError::tooLarge, QStringLiteral("图片超过 8 MiB")); };
    qv::HttpDownload::Handlers handlers;
    // A length announced above the limit ends the transfer at its first bytes.
    handlers.progress = [finish, transfer, filePath, tooLarge](std::int64_t, std::int64_t expected) {
        // The limit itself is allowed: 8388608 bytes pass and 8388609 stop the transfer. A zero or
        // negative length passes as well.
        if (expected <= kMaxPictureBytes || !*finish)
            return;
        if (const auto running = transfer->lock())
            running->cancel();
        QFile::remove(filePath);
        const auto completion = std::exchange(*finish, nullptr);
        completion(tooLarge());
    };
    handlers.finished = [finish, filePath, tooLarge](qv::Result<qv::HttpDownloadOutcome> outcome) {
        // Empty when the progress handler has already answered with tooLarge; the result of the
        // cancelled transfer is then ignored.
        if (!*finish)
            return;
        const auto completion = std::exchange(*finish, nullptr);
        if (!outcome)
            return completion(outcome.error());
        // Tested before the status, so an oversized error page is reported as too large and not by
        // its HTTP status.
        if (outcome->overran)
            return completion(tooLarge());
        if (outcome->status < 200 || outcome->status > 299) {
            // The file now holds the server's error body, not a picture.
            QFile::remove(filePath);
            return completion(
                storeError(StoreError::badStatus, QStringLiteral("图片 HTTP ") + QString::number(outcome->status)));
        }
        // ensure() needs the bytes in memory for its JPEG and digest checks, while the file stays
        // in place for the rename.
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly)) {
            QFile::remove(filePath);
            return completion(qv::Error {QStringLiteral("ClassroomBackgroundStore.File"), 0, file.errorString()});
        }
        completion(file.readAll());
    };
    *transfer = qv::HttpDownload::start(client_, std::move(request), qv::mainExecutor(), std::move(handlers));
}

void ClassroomBackgroundStore::refreshHostBackground(
    qv::HttpClient &client, const QString &bizServerBase,
    std::function<void(const std::optional<QString> &newVersion)> finished)
{
    // Both callbacks hold this pointer, which keeps the store alive through the whole chain
    // without an owner elsewhere.
    const auto store = std::make_shared<ClassroomBackgroundStore>(client, bizServerBase);
    store->fetchMeta([store, finished = std::move(finished)](std::optional<Meta> meta) {
        // Without metadata the refresh ends here, and prewarm() is not called.
        if (!meta)
            return finished(std::nullopt);
        store->ensure(*meta, [store, finished, version = meta->version](bool written) {
            // Runs whether or not a picture was written, and before `finished`.
            ClassroomBackgroundImage::prewarm();
            finished(written ? std::optional(version) : std::nullopt);
        });
    });
}
