#pragma once

#include "platform/base/Scheduler.h"

#include <QImage>
#include <QLineEdit>
#include <QObject>
#include <QPointer>

class QLabel;

// The link of the invitation card: one click selects the whole link.
class InviteLinkField final : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

// The live state of one invitation card: the link and its QR code, the copy text, and the
// feedback line. It lives with the card's content; a server answer after the card has gone is
// dropped. Main thread.
class InviteSheetState final : public QObject {
    Q_OBJECT
public:
    static constexpr auto flashTime = std::chrono::milliseconds(2400);
    static inline const QString copiedText = QStringLiteral("已复制到剪贴板");
    static inline const QString sharedByCopyText = QStringLiteral("已复制邀请,请粘贴到微信/钉钉");

    InviteSheetState(qv::Scheduler &scheduler, InviteLinkField &linkField, QWidget &qrBox, QLabel &qrView,
                     QLabel &statusLabel, const QString &link, QObject *parent);

    const QString &copyText() const { return copyText_; }
    // A new link (and its QR code) and copy text.
    void apply(const QString &url, const QString &copyText);
    // The server's invitation: the url replaces the link when there is one, the text the copy text.
    void applyAnswer(const QString &text, const QString &url);
    // Shows `message` for 2.4 seconds; a second one restarts the time.
    void flash(const QString &message);
    void copy();
    // This desktop offers no sharing services: the invitation is copied instead.
    void share();

    // The QR code of `text` (error correction M) at 288 pixels or more a side; null for an empty text.
    static QImage qrCodeImage(const QString &text);

private:
    qv::Scheduler &scheduler_;
    InviteLinkField &linkField_;
    QWidget &qrBox_;
    QLabel &qrView_;
    QLabel &statusLabel_;
    QString copyText_;
    qv::TimerHandle statusWork_;
};
