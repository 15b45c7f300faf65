#pragma once

#include "platform/base/Json.h"
#include "platform/base/Result.h"
#include "platform/base/Services.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

namespace qv {
class UserDefaults;
}

// The older callback client of the business server: the socket meeting window's lookup, the
// invitation text, the support contact and meeting creation. It has its own envelope rule, a
// 15-second timeout and its own error texts. Results of a transfer arrive on the main thread;
// failures found before anything is sent arrive at once, on the caller's thread.
class MeetingApi {
public:
    using Json = qv::json::Json;

    struct ApiError {
        enum class Kind { message, network, api };

        Kind kind = Kind::message;
        std::int64_t code = 0; // api only
        QString text;          // the sentence, the transfer's description, or the server's message

        static ApiError message(QString text) { return {Kind::message, 0, std::move(text)}; }
        static ApiError network(QString text) { return {Kind::network, 0, std::move(text)}; }
        static ApiError api(std::int64_t code, QString message) { return {Kind::api, code, std::move(message)}; }

        QString description() const;

        bool operator==(const ApiError &) const = default;
    };
    template <class T> using Result = qv::Result<T, ApiError>;
    template <class T> using Completion = std::function<void(Result<T>)>;

    // A meeting as the lookup sees it.
    struct Info {
        QString meetingNo;
        QString title = QStringLiteral("会议");
        QString hostName;
        QString status;
        std::int64_t maxParticipants = 100;
        std::int64_t participantCount = 0;
        QString kind = QStringLiteral("meeting");
        bool canJoin = false;

        QString statusText() const;
        // Nothing when "meetingNo" is not a text.
        static std::optional<Info> parse(const Json &object);

        bool operator==(const Info &) const = default;
    };

    struct ShareInfo {
        QString text;
        QString url;

        bool operator==(const ShareInfo &) const = default;
    };

    // The support contact: where its QR image lies, and the image's version.
    struct MeetingContact {
        QString url;
        QString version;
        bool isDefault = false;

        bool operator==(const MeetingContact &) const = default;
    };

    struct CreatedMeeting {
        QString meetingNo;
        QString title = QStringLiteral("会议");
        QString status;
        std::int64_t scheduledStart = 0; // seconds since 1970
        std::int64_t scheduledEnd = 0;
        std::int64_t durationMinutes = 0;

        // Nothing unless "meetingNo" is a nine-digit meeting number.
        static std::optional<CreatedMeeting> parse(const Json &object);

        bool operator==(const CreatedMeeting &) const = default;
    };

    struct LiveKitInfo {
        QString url;
        QString room;
        QString token;

        bool operator==(const LiveKitInfo &) const = default;
    };

    // The record of a socket meeting join, filled by the socket meeting window.
    struct Join {
        Info meeting;
        QString token;
        QString wsUrl;
        std::uint32_t uid = 0;
        std::int64_t userId = 0;
        QString name;
        QString role;
        std::optional<LiveKitInfo> livekit;

        bool operator==(const Join &) const = default;
    };

    // "QuorvaneMeetingMac/<version> (macOS <system>; <model>)", from the device metadata, computed
    // afresh on each call; both business clients send it.
    static QString userAgent();
    static QString userAgent(const QString &version, const QString &system, const QString &model);

    // `defaults` holds the meeting account whose token the lookup sends.
    MeetingApi(qv::Services services, qv::UserDefaults &defaults, QString bizBase);
    // Live services, the standard defaults and the configured business server.
    static MeetingApi &shared();

    void info(const QString &meetingNo, Completion<Info> completion) const;
    void share(const QString &meetingNo, Completion<ShareInfo> completion) const;
    void contact(Completion<MeetingContact> completion) const;
    std::optional<QUrl> contactImageURL(const MeetingContact &contact) const;
    // Nothing unless the image loads and has a size.
    void loadContactImage(const MeetingContact &contact, std::function<void(std::optional<QImage>)> completion) const;
    // An instant meeting sends only the title; a booked one its start (now + 10 minutes when absent)
    // and duration.
    void createMeeting(bool instant, const QString &title, const std::optional<QDateTime> &startAt,
                       std::int64_t durationMinutes, const QString &token, Completion<CreatedMeeting> completion) const;

private:
    void request(const QString &path, const QByteArray &method, const std::optional<Json> &body, const QString &bearer,
                 Completion<Json> completion) const;

    qv::Services services_;
    qv::UserDefaults &defaults_;
    QString base_;
};
