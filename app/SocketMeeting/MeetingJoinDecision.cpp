/*
 * Takes a pre-join form from the typed number to a meeting, reaching the form only through the
 * Face callbacks and all else through the Environment. refreshInfo looks the number up and sets
 * the title and button; join is a separate chain of number check, token, class check and join
 * request, ending in a class hand-over, a native room or a socket session. Asynchronous answers
 * hold a weak reference and do nothing once the object is gone. The chain checks cancelled_ after
 * each answer, so a cancelled join opens nothing, and finishJoin then restores the button from
 * infoCanJoin_ and infoKind_.
 */
#include "app/SocketMeeting/MeetingJoinDecision.h"

#include "app/Diagnostics/ErrorReporter.h"
#include "app/Meeting/MeetingLink.h"
#include "app/Meeting/MeetingStoredChoices.h"
#include "platform/base/DebugLog.h"
#include "platform/base/UserDefaults.h"

#include <QRegularExpression>

#include <limits>

namespace {

const QString kClassKind = QStringLiteral("class");

qv::json::Json reportContext(const QString &meetingNo, const char *op)
{
    return {{"meetingNo", meetingNo.toStdString()}, {"op", op}};
}

} // namespace

// "123456789" passes; "012345678" fails on its leading zero and "12345678" on its length.
bool MeetingJoinDecision::isMeetingNo(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[1-9][0-9]{8}$"));
    return pattern.match(text).hasMatch();
}

// The lookup, api, errors and defaults inside the environment are references, so they must outlive
// this object.
MeetingJoinDecision::MeetingJoinDecision(Environment environment, Face face, QString meetingNo, QString preferredName)
    : environment_(std::move(environment))
    , face_(std::move(face))
    , meetingNo_(std::move(meetingNo))
    , preferredName_(std::move(preferredName))
{}

// An empty field means the number the form was opened with, and a meeting link means the number
// inside it. Other text comes back unchanged, so the result may be no valid number; refreshInfo
// and join test it with isMeetingNo.
QString MeetingJoinDecision::currentMeetingNo() const
{
    const QString text = face_.numberText().trimmed();
    if (text.isEmpty())
        return meetingNo_;
    if (const auto link = MeetingLink::parse(text, environment_.meetingWebBase))
        return link->meetingNo;
    return text;
}

// infoKind_ keeps its last known value while a new lookup runs, so the title changes only after an
// answer or a class hand-over.
QString MeetingJoinDecision::primaryTitle() const
{
    return infoKind_ == kClassKind ? classTitle : joinTitle;
}

void MeetingJoinDecision::refreshInfo()
{
    const QString candidate = currentMeetingNo();
    if (!isMeetingNo(candidate)) {
        face_.showInfo(invalidNumberText, Tone::warning);
        face_.setJoinButton(false, primaryTitle());
        return;
    }
    face_.showInfo(lookingUpText, Tone::muted);
    face_.setJoinButton(false, primaryTitle());
    // The candidate is captured by value: the log and the error report then name the number that
    // was asked about, even if the field has been edited since.
    environment_.lookup.info(candidate, [this, self = qv::WeakRef<MeetingJoinDecision>(this),
                                         candidate](const MeetingApi::Result<MeetingApi::Info> &answer) {
        if (!self)
            return;
        if (!answer) {
            const MeetingApi::ApiError &error = answer.error();
            quorvaneDebugLog(QStringLiteral("meeting: info no=") + candidate + QStringLiteral(" failed"));
            face_.showInfo(error.description(), Tone::warning);
            // Stored as well as shown, because finishJoin later sets the button from this member.
            infoCanJoin_ = false;
            face_.setJoinButton(false, primaryTitle());
            // Only an API error with a positive code counts as a business failure; an API error
            // with code 0 goes to the general report like the other kinds.
            if (error.kind == MeetingApi::ApiError::Kind::api && error.code > 0)
                environment_.errors.reportBusinessFailure(error.code, error.description(), ErrorCategory::join, page,
                                                          reportContext(candidate, "room_info"));
            else
                environment_.errors.report(
                    ErrorCategory::join, QStringLiteral("会议信息查询失败:") + error.description(),
                    QStringLiteral("MeetingApi.ApiError"), page, reportContext(candidate, "room_info"));
            return;
        }
        const MeetingApi::Info &info = answer.value();
        quorvaneDebugLog(QStringLiteral("meeting: info no=") + candidate +
                         (info.canJoin ? QStringLiteral(" can join") : QStringLiteral(" cannot join")));
        meetingTitle_ = info.title;
        // Must be set before the setJoinButton call below, whose title is derived from it.
        infoKind_ = info.kind;
        const QString status = info.status == QLatin1String("active") ? QStringLiteral("进行中") : info.statusText();
        // An active class titled T reads "T · 课堂 · 进行中"; an active meeting without a host name
        // reads "T · 主持人 - · 进行中".
        const QString line = info.kind == kClassKind
                                 ? info.title + QStringLiteral(" · 课堂 · ") + status
                                 : info.title + QStringLiteral(" · 主持人 ") +
                                       (info.hostName.isEmpty() ? QStringLiteral("-") : info.hostName) +
                                       QStringLiteral(" · ") + status;
        face_.showInfo(line, info.canJoin ? Tone::secondary : Tone::warning);
        infoCanJoin_ = info.canJoin;
        face_.setJoinButton(info.canJoin, primaryTitle());
    });
}

// A login does not resume an interrupted join. It refreshes the form and repeats the lookup, which
// decides the button again, and the user then presses join once more.
void MeetingJoinDecision::login()
{
    face_.openLogin(currentMeetingNo(), [this, self = qv::WeakRef<MeetingJoinDecision>(this)] {
        if (!self)
            return;
        const QString name = environment_.accountName();
        // An account without a name leaves the typed name alone.
        if (!name.isEmpty()) {
            preferredName_ = name;
            face_.setNameText(name);
        }
        face_.showError(QString());
        face_.refreshAuth();
        refreshInfo();
    });
}

void MeetingJoinDecision::cancel()
{
    // Set before the close request, so an answer that arrives during or after closing already sees
    // it. Nothing sets it back.
    cancelled_ = true;
    face_.requestClose();
}

// The stored account wins and the environment's token is only the fallback. An empty result makes
// join open the login instead.
QString MeetingJoinDecision::token() const
{
    const QString stored = environment_.accountToken();
    return stored.isEmpty() ? environment_.environmentToken() : stored;
}

// Number, name and token are read once here and handed along the chain, so edits made while a
// request runs do not affect it.
void MeetingJoinDecision::join()
{
    const QString no = currentMeetingNo();
    const QString name = face_.nameText().trimmed();
    if (!isMeetingNo(no)) {
        face_.showError(invalidNumberText);
        return;
    }
    const QString authToken = token();
    if (authToken.isEmpty()) {
        quorvaneDebugLog(QStringLiteral("meeting: join needs a login no=") + no);
        login();
        return;
    }
    face_.stopPreview();
    face_.showError(QString());
    // The button stays disabled while the requests run; finishJoin ends that state.
    face_.setJoinButton(false, joiningTitle);
    // The class check goes without the account; its failure leaves the join to decide.
    environment_.api.roomInfo(no, [this, self = qv::WeakRef<MeetingJoinDecision>(this), no, name,
                                   authToken](const MeetingNativeApi::Result<MeetingNative::Info> &info) {
        if (!self)
            return;
        if (cancelled_)
            return finishJoin();
        if (info && info.value().kind == kClassKind) {
            // Set before finishJoin, which then restores the button with the class title.
            infoKind_ = kClassKind;
            routeToClass(no, name);
            return finishJoin();
        }
        joinAfterCheck(no, name, authToken);
    });
}

// The default name goes only into the request. The name as typed is passed on, since routeToClass
// makes the same substitution itself.
void MeetingJoinDecision::joinAfterCheck(const QString &no, const QString &name, const QString &authToken)
{
    environment_.api.join(no, name.isEmpty() ? defaultName : name, authToken,
                          [this, self = qv::WeakRef<MeetingJoinDecision>(this), no, name,
                           authToken](const MeetingNativeApi::Result<MeetingNative::JoinData> &answer) {
                              if (self)
                                  joined(no, name, authToken, answer);
                          });
}

std::optional<MeetingApi::Join> MeetingJoinDecision::socketJoin(const MeetingNative::JoinData &answer)
{
    // 4294967295 still fits; 4294967296 would be cut to 0 by the cast below, so it yields nothing.
    if (answer.uid > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
        return std::nullopt;
    MeetingApi::Join join;
    join.meeting.meetingNo = answer.info.meetingNo;
    join.meeting.title = answer.info.title;
    join.meeting.hostName = answer.info.hostName;
    join.meeting.status = answer.info.status;
    join.meeting.kind = answer.info.kind;
    // This limit and canJoin are constants set here, not values from the answer.
    join.meeting.maxParticipants = 100;
    join.meeting.participantCount = answer.info.participantCount;
    join.meeting.canJoin = false;
    join.token = answer.token;
    join.wsUrl = answer.wsUrl;
    join.userId = answer.userId;
    join.name = answer.name;
    join.role = answer.role;
    join.uid = answer.uid < 0 ? 0 : std::uint32_t(answer.uid);
    return join;
}

void MeetingJoinDecision::joined(const QString &no, const QString &name, const QString &authToken,
                                 const MeetingNativeApi::Result<MeetingNative::JoinData> &answer)
{
    if (!answer) {
        joinFailed(no, name, answer.error());
        return finishJoin();
    }
    if (cancelled_)
        return finishJoin();
    const MeetingNative::JoinData &data = answer.value();
    // The socket session's binary frames carry the uid in 32 bits: a larger one is refused like a
    // missing one. The room window's LiveKit identity has no such bound.
    const std::optional<MeetingApi::Join> socket = data.livekit ? std::nullopt : socketJoin(data);
    if (!data.livekit && !socket) {
        joinFailed(no, name, MeetingNative::ApiError::message(QStringLiteral("入会响应异常(缺少 uid)")));
        return finishJoin();
    }
    meetingTitle_ = data.info.title;
    preferredName_ = data.name;
    // Choices are read when the answer arrives, so changes made during the request count. They are
    // stored only past the checks above; a failed or cancelled join leaves the stored ones as they
    // were.
    const Choices choices = face_.choices();
    environment_.defaults.setString(MeetingStoredChoices::legacyVirtualBackgroundKey, choices.virtualBackground);
    environment_.defaults.setString(MeetingStoredChoices::virtualBackgroundKey, choices.virtualBackground);
    environment_.defaults.setBoolean(MeetingStoredChoices::micOnKey, choices.micOn);
    environment_.defaults.setBoolean(MeetingStoredChoices::camOnKey, choices.camOn);
    if (data.livekit) {
        environment_.openNativeRoom(data, authToken, data.name, VirtualBackground::normalize(choices.virtualBackground),
                                    choices.micOn, choices.camOn);
        finishJoin();
        face_.requestClose();
        return;
    }
    // The dereference below relies on the earlier check: without LiveKit credentials, an empty
    // socket record has already returned.
    finishJoin();
    face_.startMeeting(*socket, choices);
}

// The order matters: a cancelled join stays silent, a class is routed and an expected login is
// opened, all without an error report. Only what remains is shown and reported.
void MeetingJoinDecision::joinFailed(const QString &no, const QString &name, const MeetingNative::ApiError &error)
{
    using Kind = MeetingNative::ApiError::Kind;
    if (cancelled_)
        return;
    if (error.kind == Kind::classConference) {
        infoKind_ = kClassKind;
        return routeToClass(no, name);
    }
    if (error.kind == Kind::biz && error.requiresLogin()) {
        // Cleared before refreshAuth, which draws the form according to the stored account.
        environment_.clearAccount();
        face_.refreshAuth();
        login();
        return;
    }
    const QString text = MeetingNative::errorText(error);
    quorvaneDebugLog(QStringLiteral("meeting: join failed no=") + no + QStringLiteral(" ") + text);
    face_.showError(text);
    // Errors of other kinds are reported with code 0.
    environment_.errors.reportBusinessFailure(error.kind == Kind::biz ? error.code : 0, text, ErrorCategory::join, page,
                                              reportContext(no, "join"));
}

// infoCanJoin_ comes from the last answered lookup and starts false, so a join attempt by itself
// never enables the button.
void MeetingJoinDecision::finishJoin()
{
    face_.setJoinButton(infoCanJoin_, primaryTitle());
}

void MeetingJoinDecision::routeToClass(const QString &meetingNo, const QString &name)
{
    face_.stopPreview();
    quorvaneDebugLog(QStringLiteral("meeting: a class, for the home window no=") + meetingNo);
    // The outer optional tells whether anyone could take the class, the inner bool whether it was
    // taken. Only true closes the form; the other two outcomes keep it open with their own
    // message.
    const std::optional<bool> taken = environment_.openClassConference(meetingNo, name.isEmpty() ? defaultName : name);
    if (!taken)
        face_.showError(noDelegateText);
    else if (*taken)
        face_.requestClose();
    else
        face_.showError(classRefusedText);
}
