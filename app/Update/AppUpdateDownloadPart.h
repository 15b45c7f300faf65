#pragma once

#include "app/Update/AppUpdateDownloadError.h"
#include "app/Update/AppUpdatePayload.h"

#include <QString>

#include <cstdint>
#include <optional>

class AppUpdateManager;

// The package of the current offer: "updates/<version>/<file>" in the application-support
// directory, reused when it still verifies, otherwise fetched, verified and moved into place.
class AppUpdateDownloadPart final {
public:
    explicit AppUpdateDownloadPart(AppUpdateManager &manager);

    std::optional<QString> updatesDirectory() const;
    // Nothing when the version or the file name is refused.
    std::optional<QString> packagePath(const AppUpdatePayload &payload) const;

    // The verified package of this payload already on disk; a stored one that fails is deleted.
    std::optional<QString> existingDownload(const AppUpdatePayload &payload);
    void startDownload();
    // Forgets the running download, the downloaded file and the state machine; files stay.
    void cancelActiveDownload();
    // Deletes, off the main thread, every entry of "updates" but `keep` (hidden entries stay).
    void cleanupOtherVersions(const QString &keep);

private:
    void onProgress(std::int64_t generation, const AppUpdatePayload &payload, std::int64_t downloaded,
                    std::int64_t total);
    void onSuccess(std::int64_t generation, const AppUpdatePayload &payload, const QString &filePath);
    void onFailure(std::int64_t generation, const AppUpdatePayload &payload, const AppUpdateDownloadError &error);
    void refuse(const QString &reason, const QString &type);

    AppUpdateManager &manager_;
};
