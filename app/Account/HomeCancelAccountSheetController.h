#pragma once

#include "app/Account/HomeAccountServices.h"
#include "app/Account/HomeCodeCountdown.h"
#include "app/Meeting/MeetingNativeApiError.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class HomeInputBox;
class HomeMiniButton;
class QCheckBox;
class QDialog;
class QLabel;
class QWidget;

// The sheet through which the logged-in meeting account deletes itself: an SMS code sent to the
// account's phone, an explicit agreement, then the cancellation. Every call carries the stored
// token, read afresh; a request keeps the controller alive until it ends, and a cancellation that
// succeeds after the sheet was closed still clears the account and calls `onCompleted`.
class HomeCancelAccountSheetController final : public QObject,
                                               public std::enable_shared_from_this<HomeCancelAccountSheetController> {
    Q_OBJECT
public:
    static std::shared_ptr<HomeCancelAccountSheetController>
    create(const QString &name, const QString &phone, HomeAccountServices services = HomeAccountServices::live());
    ~HomeCancelAccountSheetController() override;

    std::function<void()> onCompleted;

    // Builds the sheet on first use.
    QDialog *sheet();
    // Window-modal on `parent`, the code field focused.
    void present(QWidget *parent);

    HomeInputBox &codeBox() const { return *codeBox_; }
    HomeMiniButton &sendCodeButton() const { return *sendCodeButton_; }
    HomeMiniButton &confirmButton() const { return *confirmButton_; }
    HomeMiniButton &cancelButton() const { return *cancelButton_; }
    QLabel &errorLabel() const { return *errorLabel_; }
    QLabel &noticeLabel() const { return *noticeLabel_; }
    QCheckBox *agreeButton() const { return agreeButton_; }
    // "当前账号:…", or nothing when both name and phone are empty.
    std::optional<QString> accountLine() const;
    bool busy() const { return busy_; }
    std::int64_t countdown() const { return countdown_.remaining(); }

    bool canSubmit() const;
    void refresh();
    void sendCodeTapped();
    void confirmTapped();
    void cancelTapped();
    void agreeChanged();
    // The user text of a failed call.
    static QString message(const MeetingNative::ApiError &error, const QString &fallback);

private:
    HomeCancelAccountSheetController(const QString &name, const QString &phone, HomeAccountServices services);
    void codeChanged();
    void setSendLabel(const QString &text);
    void showError(const QString &text);
    // Shows a failed call's text (`lostText` for a lost connection) and reports a server's failure.
    void failed(const MeetingNative::ApiError &error, const QString &fallback, const QString &lostText, const char *op);
    void report(const MeetingNative::ApiError &error, const char *op);
    void dismiss();

    HomeAccountServices services_;
    QString accountName_;
    QString accountPhone_;
    bool agree_ = false;
    bool busy_ = false;
    HomeCodeCountdown countdown_;

    QPointer<QDialog> sheet_;
    HomeInputBox *codeBox_ = nullptr;
    HomeMiniButton *sendCodeButton_ = nullptr;
    HomeMiniButton *confirmButton_ = nullptr;
    HomeMiniButton *cancelButton_ = nullptr;
    QLabel *errorLabel_ = nullptr;
    QLabel *noticeLabel_ = nullptr;
    QCheckBox *agreeButton_ = nullptr;
};
