#pragma once

#include "app/Meeting/ReplayApiError.h"
#include "app/Meeting/ReplayItem.h"
#include "platform/base/Json.h"
#include "platform/base/Result.h"
#include "platform/base/Services.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

// The client of the business server's replay endpoints: list, hide and rate. Every call is one
// POST with one completion on the main thread (an invalid address is reported before the call
// returns); it keeps nothing between calls and never retries.
class ReplayApi {
public:
    using Json = qv::json::Json;
    template <class T> using Result = qv::Result<T, ReplayApiError>;
    template <class T> using Completion = std::function<void(Result<T>)>;

    struct Rating {
        QString roomId;
        std::int64_t score = 0;
        QString participantId;
        std::optional<std::int64_t> uid;
        QString hostName;
        QString skuName;
        QStringList tags;
        QString comment;
        QString deviceId;
        QString lessonId;
        QString meetingToken;
        QString sessionId;
    };

    ReplayApi(qv::Services services, QString bizBase);
    static ReplayApi &shared();

    // The whole reply object on success.
    void post(const QString &path, const Json &body, Completion<Json> completion) const;

    void list(const QString &userToken, const QString &deviceId, const QString &meetingToken,
              Completion<ReplayListResult> completion) const;
    // Hides for a saved viewer identity.
    void hide(const QString &userToken, const QString &roomId, const QString &lessonId, const QString &meetingToken,
              Completion<void> completion) const;
    // Hides for this device's own classroom entry.
    void hide(const QString &deviceId, const QString &roomId, const QString &role, std::int64_t uid,
              const QString &lessonId, const QString &meetingToken, Completion<void> completion) const;
    // Taken whenever post() succeeds: a JSON object without a non-zero whole "code", at any status.
    void submitRating(const Rating &rating, Completion<void> completion) const;

private:
    qv::Services services_;
    QString base_;
};
