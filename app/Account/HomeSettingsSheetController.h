#pragma once

#include <QDialog>

#include <functional>
#include <vector>

class HomeSettingsRowButton;

// The home window's settings sheet: the account line, rows for the privacy policy, the about box
// and the update check, the two red account rows while logged in, and a close button. Each row
// only calls its callback; the owner dismisses the sheet.
class HomeSettingsSheetController final : public QDialog {
    Q_OBJECT
public:
    HomeSettingsSheetController(const QString &name, const QString &phone, bool loggedIn, const QString &versionText,
                                const QString &policyVersion, QWidget *parent = nullptr);

    std::function<void()> onPrivacy, onAbout, onCheckUpdate, onLogout, onCancelAccount, onClose;

    // Builds the sheet once; the rows reflect the values given at creation.
    void loadView();
    // Window-modal on `parent`.
    void present(QWidget *parent);
    const std::vector<HomeSettingsRowButton *> &rows() const { return rows_; }
    // "未登录 · …" or the name (or "已登录") and the phone.
    QString accountLine() const;

    // Escape asks the owner to close, like the close button.
    void reject() override;

private:
    HomeSettingsRowButton *addRow(const QString &title, const QString &detail, bool danger,
                                  const std::function<void()> &action);

    QString accountName_;
    QString accountPhone_;
    bool loggedIn_;
    QString versionText_;
    QString policyVersion_;
    std::vector<HomeSettingsRowButton *> rows_;
    class QVBoxLayout *stack_ = nullptr;
};
