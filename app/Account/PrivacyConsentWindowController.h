#pragma once

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <functional>

class QLabel;
class QPushButton;

// The privacy-consent window: shown application-modal at first launch, or as a sheet over the home
// window when the server announces a newer policy. It can only be left through its buttons. It
// never records consent itself; the caller reads `agreed()`.
class PrivacyConsentWindowController final : public QDialog {
    Q_OBJECT
public:
    // What the window does to the outside world, replaceable in tests.
    struct Actions {
        std::function<void()> terminate;                 // quit the application at once
        std::function<bool(const QUrl &)> openInBrowser; // the default browser
        static Actions live();
    };

    explicit PrivacyConsentWindowController(const QString &serverVersion, Actions actions = Actions::live());

    bool agreed() const { return agreed_; }
    bool declinedOnce() const { return declinedOnce_; }
    const QString &serverVersion() const { return serverVersion_; }
    QWidget *sheetParent() const { return sheetParent_; }

    // Runs the window application-modal; true when the user agreed.
    bool runModal();
    // Attaches the window to `parent` as a sheet; `completion` learns whether the user agreed.
    void beginSheet(QWidget *parent, std::function<void(bool agreed)> completion);

    void agreeTapped();
    void denyTapped();
    void openPolicy();

    QPushButton *agreeButton() const { return agreeButton_; }
    QPushButton *denyButton() const { return denyButton_; }
    QLabel *hintLabel() const { return hintLabel_; }

    static constexpr int kWidth = 520;
    static constexpr int kHeight = 680;

protected:
    void reject() override {} // Escape must not dismiss the window
    void closeEvent(QCloseEvent *event) override;

private:
    void build();
    QWidget *header();
    QWidget *itemRow(const QImage &symbol, const QString &text, int width);

    bool agreed_ = false;
    QPointer<QWidget> sheetParent_;
    QString serverVersion_;
    bool declinedOnce_ = false;
    QLabel *hintLabel_ = nullptr;
    QPushButton *agreeButton_ = nullptr;
    QPushButton *denyButton_ = nullptr;
    Actions actions_;
};
