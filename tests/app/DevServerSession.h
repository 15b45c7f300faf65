#pragma once

#include "app/Meeting/MeetingNativeApi.h"
#include "platform/base/UserDefaults.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/RoomServerProcess.h"

#include <QTemporaryDir>

#include <optional>

namespace qv::test {

// The dev server as a separate program on a free port, with the business client pointed at it
// and the demo accounts' logins.
class DevServerSession {
public:
    static inline const QString kPhone = QStringLiteral("13800138000");        // the host and teacher
    static inline const QString kStudentPhone = QStringLiteral("13800138001"); // a student of the demo class
    static inline const QString kMemberPhone = QStringLiteral("13800138002");  // a member of the demo meeting

    explicit DevServerSession(const QStringList &extraArguments = {});

    // The arguments that point the dev server at a room server at `url` with its keys.
    static QStringList liveKitArguments(const QString &url,
                                        const RoomServerProcess::Keys &keys = RoomServerProcess::testKeys());

    // Whether it came up; the failure message otherwise.
    bool listening() const { return !base.isEmpty(); }
    // Logs a demo account in with the code the server printed, stores the account (in `store`, or
    // the session's own defaults) and answers its token.
    QString login(const QString &phone = kPhone);
    QString login(const QString &phone, UserDefaults &store);

    ChildProcess server;
    QString base;  // http://127.0.0.1:PORT
    QString relay; // ws://127.0.0.1:PORT of its media relay
    QTemporaryDir dir;
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.json"))};
    std::optional<MeetingNativeApi> api;
};

} // namespace qv::test
