#pragma once

#include <QObject>
#include <QString>

namespace qv {
class UserDefaults;
}

// The logged-in meeting account, kept in the user defaults so a login survives restarts: the one
// place that writes and removes it. Logged in means the token key holds a non-empty text; a missing
// key reads as empty. Main thread only.
class MeetingAccountStore final : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kTokenKey = "qv_meeting_account_token";
    static constexpr const char *kPhoneKey = "qv_meeting_account_phone";
    static constexpr const char *kNameKey = "qv_meeting_account_name";

    explicit MeetingAccountStore(qv::UserDefaults &defaults, QObject *parent = nullptr);
    // The store over the standard user defaults; every window that watches the account uses it.
    static MeetingAccountStore &shared();

    // Writes all three values; an empty token changes nothing. Announces the change when any value
    // differs from what was stored.
    void save(const QString &token, const QString &phone, const QString &displayName);
    // Removes all three keys; announces the change when any of them held a non-empty text.
    void clear();

    QString token() const;
    QString phone() const;
    QString displayName() const;

signals:
    // "quorvane.meetingAccountChanged": the account was saved with other values, or cleared.
    void changedNotification();

private:
    QString read(const char *key) const;

    qv::UserDefaults &defaults_;
};
