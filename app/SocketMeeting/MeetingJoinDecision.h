#pragma once

#include "app/Meeting/MeetingApi.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "platform/base/WeakRef.h"
#include "sdk/MeetingNativeVirtualBackground.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ErrorReporter;
namespace qv {
class UserDefaults;
}

// The actions of the socket meeting window's pre-join form: which number the form means, the
// lookup behind the information line, the login gate, cancelling and the join itself. A class is
// handed back to the home window, an answer with LiveKit credentials to the meeting room window,
// and an answer without them becomes the window's own socket session. Main thread.
class MeetingJoinDecision : public qv::Trackable {
public:
    static inline const QString invalidNumberText = QStringLiteral("会议号应为 9 位数字");
    static inline const QString lookingUpText = QStringLiteral("查询会议信息…");
    static inline const QString defaultName = QStringLiteral("参会人");
    static inline const QString classRefusedText = QStringLiteral("正在上课,无法再进入另一节课");
    static inline const QString noDelegateText = QStringLiteral("这是一节课,请在首页粘贴课程链接进入");
    static inline const QString joinTitle = QStringLiteral("加入会议");
    static inline const QString classTitle = QStringLiteral("进入课堂");
    static inline const QString joiningTitle = QStringLiteral("加入中…");
    static inline const QString page = QStringLiteral("meeting_prejoin");

    // Whether `text` is a meeting number: nine digits, the first not 0.
    static bool isMeetingNo(const QString &text);

    struct Environment {
        const MeetingApi &lookup;
        const MeetingNativeApi &api;
        ErrorReporter &errors;
        qv::UserDefaults &defaults;
        QString meetingWebBase;
        // The stored account's token and name, and clearing it.
        std::function<QString()> accountToken;
        std::function<QString()> accountName;
        std::function<void()> clearAccount;
        // QUORVANE_MEETING_TOKEN, or empty.
        std::function<QString()> environmentToken;
        // The home window's class entry: true when it took the class, false when it refused it,
        // nothing when there is no application to take it.
        std::function<std::optional<bool>(const QString &meetingNo, const QString &name)> openClassConference;
        std::function<void(const MeetingNative::JoinData &join, const QString &authToken, const QString &displayName,
                           MeetingNativeVirtualBackground virtualBackground, bool micOn, bool camOn)>
            openNativeRoom;
    };

    enum class Tone { muted, secondary, warning };
    struct Choices {
        QString virtualBackground = QStringLiteral("off");
        bool micOn = false;
        bool camOn = false;
    };
    // What the form shows and does for the decision.
    struct Face {
        std::function<QString()> numberText;
        std::function<QString()> nameText;
        std::function<void(const QString &)> setNameText;
        std::function<Choices()> choices;
        std::function<void(const QString &text, Tone tone)> showInfo;
        std::function<void(bool enabled, const QString &title)> setJoinButton;
        std::function<void(const QString &)> showError;
        // Opens the login window; `loggedIn` runs after a stored login.
        std::function<void(const QString &meetingNo, std::function<void()> loggedIn)> openLogin;
        // Shows the login gate or the join form for the stored account.
        std::function<void()> refreshAuth;
        std::function<void()> stopPreview;
        std::function<void()> requestClose;
        // The socket session, started with the form's microphone and camera choices.
        std::function<void(const MeetingApi::Join &, const Choices &)> startMeeting;
    };

    MeetingJoinDecision(Environment environment, Face face, QString meetingNo, QString preferredName);

    QString currentMeetingNo() const;
    void refreshInfo();
    void login();
    void cancel();
    void join();
    void routeToClass(const QString &meetingNo, const QString &name);

    // The socket session's record of a join answer; nothing when its uid does not fit 32 bits.
    static std::optional<MeetingApi::Join> socketJoin(const MeetingNative::JoinData &answer);

    const QString &meetingTitle() const { return meetingTitle_; }
    const QString &preferredName() const { return preferredName_; }
    const QString &infoKind() const { return infoKind_; }
    bool infoCanJoin() const { return infoCanJoin_; }
    bool cancelled() const { return cancelled_; }

private:
    QString token() const;
    void joinAfterCheck(const QString &no, const QString &name, const QString &token);
    void joined(const QString &no, const QString &name, const QString &token,
                const MeetingNativeApi::Result<MeetingNative::JoinData> &answer);
    void joinFailed(const QString &no, const QString &name, const MeetingNative::ApiError &error);
    void finishJoin();
    QString primaryTitle() const;

    Environment environment_;
    Face face_;
    QString meetingNo_;
    QString preferredName_;
    QString meetingTitle_;
    QString infoKind_;
    bool infoCanJoin_ = false;
    bool cancelled_ = false;
};
