/*
 * Shows the alert without blocking: present() opens a new message box and returns, and the box's
 * finished signal later runs the completion. The shared instance holds no state between calls.
 */
#include "app/Home/MeetingContactPrompt.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

class PlainContactPrompt final : public MeetingContactPrompt {
public:
    void present(QWidget *over, const QString &title, bool includePermissionHint,
                 std::function<void()> completion) override
    {
        auto *box = new QMessageBox(QMessageBox::Information, title, text(includePermissionHint), QMessageBox::NoButton,
                                    over ? over->window() : nullptr);
        // The box deletes itself once closed, so nothing here keeps a pointer to it.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setObjectName(QStringLiteral("meetingContactPrompt"));
        QPushButton *ok = box->addButton(QStringLiteral("知道了"), QMessageBox::AcceptRole);
        ok->setAutoDefault(false);
        box->setDefaultButton(static_cast<QPushButton *>(nullptr));
        // Escape then counts as pressing this button, so that way out also ends in finished and
        // runs the completion.
        box->setEscapeButton(ok);
        // An empty completion is allowed; the check keeps it from being called.
        QObject::connect(box, &QMessageBox::finished, box, [completion = std::move(completion)] {
            if (completion)
                completion();
        });
        box->setWindowModality(over ? Qt::WindowModal : Qt::ApplicationModal);
        box->open();
    }
};

} // namespace

QString MeetingContactPrompt::text(bool includePermissionHint)
{
    const QString base = QStringLiteral("使用过程中如果遇到问题，请扫码联系客服。");
    return includePermissionHint ? QStringLiteral("当前账号未开通建会权限。") + base : base;
}

MeetingContactPrompt &MeetingContactPrompt::shared()
{
    static PlainContactPrompt prompt;
    return prompt;
}
