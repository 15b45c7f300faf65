#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MeetingApi;
class QWidget;

// The support contact's QR picture last loaded, with the version of the record it belongs to.
// The shared one lives as long as the process. Main thread only.
struct ContactImageCache {
    std::optional<QImage> image;
    std::optional<QString> version;

    static ContactImageCache &shared();
};

// The contact-support alert: the title, the support text and "知道了", with the support QR code
// under the text (the cached picture at once when there is one, then the server's); a sheet on
// `over`'s window, or application-modal without one. `completion` runs when it ends.
class MeetingContactPrompt {
public:
    virtual ~MeetingContactPrompt() = default;
    virtual void present(QWidget *over, const QString &title, bool includePermissionHint,
                         std::function<void()> completion) = 0;

    // The informative text of the alert.
    static QString text(bool includePermissionHint);
    // The prompt that fetches the QR code with `api` and keeps it in `cache`.
    static std::unique_ptr<MeetingContactPrompt> create(const MeetingApi &api, ContactImageCache &cache);
    // Over the shared meeting client and cache.
    static MeetingContactPrompt &shared();
};
