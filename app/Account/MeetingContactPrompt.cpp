/*
 * Shows an alert with a contact picture that is looked up once the alert has been presented. A
 * cached picture is put in at once; resolve() then asks for the current contact, downloads its
 * picture unless the cached version matches, and updates cache and view. The cache lives outside
 * the prompt, so a later alert can start with the last picture loaded.
 */
#include "app/Account/MeetingContactPrompt.h"

#include "app/Account/ContactQrAccessoryView.h"
#include "app/Account/HomeAlert.h"
#include "app/Meeting/MeetingApi.h"

#include <QMessageBox>
#include <QPointer>

namespace {

class QrContactPrompt final : public MeetingContactPrompt {
public:
    QrContactPrompt(const MeetingApi &api, ContactImageCache &cache)
        : api_(api)
        , cache_(cache)
    {}

    void present(QWidget *over, const QString &title, bool includePermissionHint,
                 std::function<void()> completion) override
    {
        auto *accessory = new ContactQrAccessoryView;
        if (cache_.image)
            accessory->show(*cache_.image);
        QPointer<QMessageBox> box = HomeAlert::present(
            over ? over->window() : nullptr, title, text(includePermissionHint), {QStringLiteral("知道了")},
            [completion = std::move(completion)](int) {
                if (completion)
                    completion();
            },
            accessory);
        box->setObjectName(QStringLiteral("meetingContactPrompt"));
        resolve(accessory);
    }

private:
    // The view may be gone when an answer comes: the cache is still updated.
    void resolve(ContactQrAccessoryView *accessory)
    {
        QPointer<ContactQrAccessoryView> view(accessory);
        // The callbacks capture pointers to the cache and the api instead of this, so the prompt
        // may go before an answer comes, but those two may not.
        ContactImageCache *cache = &cache_;
        const MeetingApi *api = &api_;
        // When the lookup or the download fails, an old picture is preferred to the failure view.
        const auto showCachedOrFailure = [cache, view] {
            if (!view)
                return;
            if (cache->image)
                view->show(*cache->image);
            else
                view->showFailure();
        };
        api_.contact([cache, api, view,
                      showCachedOrFailure](const MeetingApi::Result<MeetingApi::MeetingContact> &reply) {
            if (!reply)
                return showCachedOrFailure();
            const MeetingApi::MeetingContact contact = reply.value();
            // A matching version means the cached picture is current, so the download is skipped.
            if (cache->image && cache->version == contact.version) {
                if (view)
                    view->show(*cache->image);
                return;
            }
            api->loadContactImage(contact, [cache, view, contact, showCachedOrFailure](std::optional<QImage> image) {
                if (!image)
                    return showCachedOrFailure();
                // Picture and version change together and only after a successful download, so a
                // failure keeps the old pair and the next prompt tries again.
                cache->image = *image;
                cache->version = contact.version;
                if (view)
                    view->show(*image);
            });
        });
    }

    const MeetingApi &api_;
    ContactImageCache &cache_;
};

} // namespace

ContactImageCache &ContactImageCache::shared()
{
    static ContactImageCache cache;
    return cache;
}

QString MeetingContactPrompt::text(bool includePermissionHint)
{
    const QString base = QStringLiteral("使用过程中如果遇到问题，请扫码联系客服。");
    return includePermissionHint ? base + QStringLiteral("\n\n目前仅教练有发起会议权限") : base;
}

std::unique_ptr<MeetingContactPrompt> MeetingContactPrompt::create(const MeetingApi &api, ContactImageCache &cache)
{
    return std::make_unique<QrContactPrompt>(api, cache);
}

MeetingContactPrompt &MeetingContactPrompt::shared()
{
    // The shared cache is complete before the prompt is, and statics are destroyed in reverse
    // order, so the cache outlives the prompt that refers to it.
    static const std::unique_ptr<MeetingContactPrompt> prompt =
        create(MeetingApi::shared(), ContactImageCache::shared());
    return *prompt;
}
