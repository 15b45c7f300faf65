#pragma once

#include "platform/base/HttpClient.h"
#include "platform/base/Result.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Keeps the classroom's brand picture (the host background) that the business server publishes in
// the cache directory of ClassroomBackgroundImage: asks which picture is current, downloads it only
// when its version differs from the stored one, checks it and writes the picture, then its version,
// each file replaced atomically. Every failure writes one "classroom-bg: " line and leaves the
// previous picture in use. Main thread.
class ClassroomBackgroundStore {
public:
    // The "data" of GET /api/v1/classroom/background; texts as received.
    struct Meta {
        QString url;
        QString version; // 64 hexadecimal digits: also the picture's SHA-256
        std::optional<QString> updatedAt;
        std::optional<bool> isDefault;
        std::optional<QString> source;
    };

    // Codes of the domain "ClassroomBackgroundStore" for a download that got no usable answer.
    enum class StoreError : std::int64_t { badStatus = 1, tooLarge = 2 };
    static constexpr const char *kErrorDomain = "ClassroomBackgroundStore";
    static constexpr std::int64_t kMaxPictureBytes = 8 * 1024 * 1024;

    // `bizServerBase` is KeyCenter::BizServerURL() in the application.
    ClassroomBackgroundStore(qv::HttpClient &client, QString bizServerBase);

    // The current picture's metadata, or none on any failure (already logged).
    void fetchMeta(std::function<void(std::optional<Meta>)> completion) const;
    // True exactly when a new picture and its version were written; false when the stored one is
    // current and on every failure (already logged).
    void ensure(const Meta &meta, std::function<void(bool)> completion) const;

    // The metadata address under `base`, trailing "/" removed; none for an empty base.
    static std::optional<QUrl> endpointURL(const QString &base);
    static bool looksLikeJPEG(const QByteArray &bytes);
    // Every character an ASCII hexadecimal digit; the caller tests the length.
    static bool isSHA256Hex(const QString &text);

    // The host background refresh a classroom window runs once: fetchMeta(), ensure() and then
    // ClassroomBackgroundImage::prewarm(). `finished` runs once on the main thread when it ends,
    // with the new version when a new picture was stored. `client` must outlive the refresh.
    static void refreshHostBackground(qv::HttpClient &client, const QString &bizServerBase,
                                      std::function<void(const std::optional<QString> &newVersion)> finished);

private:
    // The picture's bytes into `filePath` (removed on every failure): an error of kErrorDomain, or
    // a transport failure.
    void download(const QUrl &url, const QString &filePath,
                  std::function<void(qv::Result<QByteArray>)> completion) const;

    qv::HttpClient &client_;
    const QString base_;
};
