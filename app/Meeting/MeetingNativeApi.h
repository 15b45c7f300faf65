#pragma once

#include "app/Meeting/MeetingNativeApiError.h"
#include "app/Meeting/MeetingNativeJoinData.h"
#include "app/Meeting/MeetingNativePortal.h"
#include "app/Meeting/MeetingNativeTranscriptLine.h"
#include "app/Meeting/MeetingNativeUser.h"
#include "platform/base/Result.h"
#include "platform/base/Services.h"
#include "sdk/KeyCenter.h"

#include <QStringList>
#include <QTimeZone>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace MeetingNative {

// The wait the server asks for before another code may be sent, and how long a code lives.
struct CodeCooldown {
    std::int64_t cooldown = 0;
    std::int64_t ttlSeconds = 0;

    bool operator==(const CodeCooldown &) const = default;
};

// The answer of the video-demand calls.
struct VideoDemandReply {
    std::optional<VideoPolicy> policy; // only on a clean success
    bool unsupported = false;          // no video demand here: stop polling and reporting
    bool ended = false;                // the meeting is over

    bool operator==(const VideoDemandReply &) const = default;
};

// The invitation of a meeting; both texts empty on failure.
struct Share {
    QString text;
    QString url;

    bool operator==(const Share &) const = default;
};

} // namespace MeetingNative

// The asynchronous client of the business server's JSON API. Answers arrive on the main thread as a
// value or a MeetingNative::ApiError; the quiet calls never fail and answer a neutral value instead.
// It keeps no state between calls and logs nothing.
class MeetingNativeApi {
public:
    using Json = qv::json::Json;
    using ApiError = MeetingNative::ApiError;
    template <class T> using Result = qv::Result<T, ApiError>;
    template <class T> using Completion = std::function<void(Result<T>)>;

    MeetingNativeApi(qv::Services services, QString bizBase);
    // Live services and the configured business server.
    static MeetingNativeApi &shared();

    // The envelope's `data` object, or the error of the transfer or of the envelope.
    void getData(const QString &path, const QString &token, std::chrono::seconds timeout,
                 Completion<Json> completion) const;
    void postData(const QString &path, const Json &body, const QString &token, std::chrono::seconds timeout,
                  Completion<Json> completion, const QByteArray &method = "POST") const;
    // One video-demand exchange (8 s), read by status first and then by code.
    void videoDemandRequest(const QString &path, const QByteArray &method, const std::optional<Json> &body,
                            const QString &token,
                            std::function<void(MeetingNative::VideoDemandReply)> completion) const;
    // The text of a failed answer of status 400 or above; never empty.
    static QString errorDetail(const Json &object, int status);
    // prefix + the trimmed meeting number as one percent-encoded segment + suffix, for the paths of
    // getData and postData; nothing for "." and "..", which would name another path.
    static std::optional<QString> meetingPath(const char *prefix, const QString &meetingNo, const char *suffix);

    // Account.
    void sendLoginCode(const QString &phone, Completion<MeetingNative::CodeCooldown> completion) const;
    void verifyLoginCode(const QString &phone, const QString &code,
                         Completion<MeetingNative::AuthResult> completion) const;
    void currentUser(const QString &token, Completion<MeetingNative::User> completion) const;
    void updateProfile(const QString &token, const QString &displayName,
                       Completion<MeetingNative::User> completion) const;
    void sendCancelCode(const QString &token, Completion<MeetingNative::CodeCooldown> completion) const;
    // The number of meetings cancelled with the account.
    void cancelAccount(const QString &token, const QString &code, Completion<std::int64_t> completion) const;

    // Home lists and meeting entry. Meeting numbers are trimmed; an empty account token is refused
    // before anything is sent (portal and schedule then answer empty lists).
    void portal(const QString &token, Completion<MeetingNative::Portal> completion) const;
    // `from` and `to` in seconds since 1970.
    void schedule(std::int64_t from, std::int64_t to, const QString &token,
                  Completion<MeetingNative::Schedule> completion) const;
    void hideMeeting(const QString &meetingNo, const QString &authToken, Completion<void> completion) const;
    void roomInfo(const QString &meetingNo, Completion<MeetingNative::Info> completion) const;
    void join(const QString &meetingNo, const QString &displayName, const QString &authToken,
              Completion<MeetingNative::JoinData> completion) const;
    void joinClass(const QString &meetingNo, const QString &displayName, const QString &authToken,
                   Completion<MeetingNative::ClassJoinData> completion) const;
    // True when the server made the caller the host ("HOST").
    void claimHost(const QString &meetingNo, const QString &sessionId, const QString &authToken,
                   Completion<bool> completion) const;

    // Calls inside a running meeting, with the join token.
    void endMeeting(const QString &meetingNo, const QString &authToken, Completion<void> completion) const;
    // The new end time, seconds since 1970.
    void extend(const QString &meetingNo, const QString &joinToken, std::int64_t baseEndAt, std::int64_t minutes,
                Completion<std::int64_t> completion) const;
    void interruptScreenShare(const QString &meetingNo, const QString &joinToken, Completion<void> completion) const;
    void transcript(const QString &meetingNo, const QString &joinToken,
                    Completion<std::vector<MeetingNative::TranscriptLine>> completion) const;
    void rolePolicy(const QString &meetingNo, const QString &joinToken,
                    Completion<std::optional<MeetingNative::RolePolicy>> completion) const;
    // Empty `target`, `name` and `requestId` are left out; "leave_keep" alone leaves the meeting
    // running for the others.
    void sendMemberAction(const QString &meetingNo, const QString &joinToken, const QString &action,
                          const QString &target, const QString &name, const QString &requestId,
                          Completion<Json> completion) const;
    // `action` is "mute_all" or "open_all"; the answer reads with MeetingNative::MicPolicy::parse.
    void sendMicPolicy(const QString &meetingNo, const QString &joinToken, const QString &action,
                       Completion<Json> completion) const;
    // Only the switches given are sent.
    void sendMediaPolicy(const QString &meetingNo, const QString &joinToken, std::optional<bool> recording,
                         std::optional<bool> captions, std::optional<bool> allowMultiDevice,
                         Completion<Json> completion) const;

    // Quiet calls.
    void recordingEnsure(const QString &meetingNo, const QString &joinToken,
                         std::function<void(std::optional<bool>)> completion) const;
    void asrEnsure(const QString &meetingNo, const QString &joinToken,
                   std::function<void(std::optional<bool>)> completion) const;
    void videoPolicy(const QString &meetingNo, const QString &joinToken,
                     std::function<void(MeetingNative::VideoDemandReply)> completion) const;
    // `watching`: the identities whose video the user can see.
    void sendVisibility(const QString &meetingNo, const QString &joinToken, const QStringList &watching, bool cameraOn,
                        bool visible, bool collapsed,
                        std::function<void(MeetingNative::VideoDemandReply)> completion) const;
    void share(const QString &meetingNo, std::function<void(MeetingNative::Share)> completion) const;

    // The meeting's web page and its replay page.
    static QString browserUrl(const QString &meetingNo, const QString &meetingWeb = KeyCenter::MeetingWebURL());
    static QString replayUrl(const QString &meetingNo, const QString &meetingWeb = KeyCenter::MeetingWebURL());
    // "M月d日 HH:mm" of seconds since 1970 in `zone`; "—" below 1.
    static QString timeText(std::int64_t seconds, const QTimeZone &zone = QTimeZone::systemTimeZone());

private:
    // HTTP status (0 without an HTTP answer) and the body when it is a JSON object.
    struct RawAnswer {
        int status = 0;
        std::optional<Json> object;
    };
    struct Call {
        std::optional<QString> path; // nothing when a meeting number cannot form one
        QByteArray method;
        std::optional<Json> body;
        QString token;
        std::chrono::seconds timeout;
        bool credentialsInBody = false; // a phone number or an SMS code
    };

    static Result<Json> envelope(const RawAnswer &answer);
    void rawRequest(Call call, Completion<RawAnswer> completion) const;
    void videoDemand(Call call, std::function<void(MeetingNative::VideoDemandReply)> completion) const;
    template <class T, class Read> void request(Call call, Completion<T> completion, Read read) const;
    void ensure(const char *suffix, const QString &meetingNo, const QString &joinToken,
                std::function<std::optional<bool>(const Json &)> read,
                std::function<void(std::optional<bool>)> completion) const;

    qv::Services services_;
    QString base_;
};
