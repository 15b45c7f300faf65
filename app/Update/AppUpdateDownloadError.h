#pragma once

#include <QString>

#include <cstdint>

// Why a package download failed: the downloader's own cases, or the transfer's failure as the
// network layer describes it.
struct AppUpdateDownloadError {
    enum class Kind { badStatus, sizeMismatch, moveFailed, invalidResponse, sha256Mismatch, transfer };

    Kind kind = Kind::invalidResponse;
    int status = 0;            // badStatus
    std::int64_t expected = 0; // sizeMismatch
    std::int64_t actual = 0;   // sizeMismatch
    QString detail;            // moveFailed: the file system's text; transfer: the network layer's text
    QString transferDomain;    // transfer: the error domain ("HttpClient", "HttpDownload")

    static AppUpdateDownloadError badStatusOf(int status) { return {Kind::badStatus, status, 0, 0, {}, {}}; }
    static AppUpdateDownloadError sizeMismatchOf(std::int64_t expected, std::int64_t actual)
    {
        return {Kind::sizeMismatch, 0, expected, actual, {}, {}};
    }
    static AppUpdateDownloadError moveFailedOf(const QString &detail)
    {
        return {Kind::moveFailed, 0, 0, 0, detail, {}};
    }
    static AppUpdateDownloadError of(Kind kind) { return {kind, 0, 0, 0, {}, {}}; }
    static AppUpdateDownloadError transferOf(const QString &domain, const QString &message)
    {
        return {Kind::transfer, 0, 0, 0, message, domain};
    }

    QString errorDescription() const;
    // The error report's exception type: "DownloadError" for the downloader's own cases.
    QString typeName() const;

    bool operator==(const AppUpdateDownloadError &) const = default;
};
