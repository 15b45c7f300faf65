#pragma once

#include "app/Classroom/ClassroomLaunch.h"
#include "app/Classroom/ShareResumeInfo.h"
#include "app/Home/HomeApiError.h"
#include "app/Home/HomeClassJoin.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class HomeViewController;
class QMainWindow;
class QWidget;

// The home window's join roads: the join bar's input (typed, pasted, scanned, handed over by a
// deep link), short-link resolution, the class join with its kick confirmation, the class by
// meeting number, the share resume after a relaunch, and the hand-over of a class to the window.
// One class join runs at a time (`joiningInFlight`); the meeting road is not held by it. Every
// answer finds its controller or nothing: callbacks hold the controller weakly. Main thread only.
class HomeJoinPart final {
public:
    // Where the roads leave the home window.
    struct Seams {
        // The meeting window for a meeting number, shown under a name.
        std::function<void(const QString &meetingNo, const QString &name)> openMeetingWindow;
        // Creates the classroom as the window's content (ClassroomHandOver).
        std::function<QWidget *(const ClassroomLaunch &, QMainWindow *)> presentClassroom;
        // The QR picture the user picks; none when cancelled.
        std::function<std::optional<QString>(QWidget *parent)> chooseQrImage;
        // Keeps a join's viewer identity for the replays; true when it was kept.
        std::function<bool(const ReplayJoinIdentity &)> saveIdentity;

        static Seams live();
    };

    explicit HomeJoinPart(Seams seams = Seams::live());
    ~HomeJoinPart();

    void onJoin(HomeViewController &home);
    void handleShortCode(HomeViewController &home, const QString &code);
    void onScanEntry(HomeViewController &home);
    void handleScannedPayload(HomeViewController &home, const QString &payload, const QString &source);
    void pasteClipboardLinkIfEmpty(HomeViewController &home);
    void resolveAndJoin(HomeViewController &home, const QString &code);
    void attemptJoin(HomeViewController &home, const HomeJoinSeat &seat);
    // A lesson entry's answer: the resolved seat joined under the lesson's own names.
    void enterWithResolved(HomeViewController &home, const qv::json::Json &data, const QString &hostName,
                           const QString &participantName, const QString &roomName);
    void openMeetingOrClass(HomeViewController &home, const QString &meetingNo);
    void openClassConference(HomeViewController &home, const QString &meetingNo, const QString &displayName);
    void resumeShareIfStored(HomeViewController &home);
    void resumeShareAfterRelaunch(HomeViewController &home, const ShareResumeInfo &info);
    // Puts the classroom into the home window, sized for its screen; the home view leaves it.
    void presentClassroom(HomeViewController &home, const ClassroomLaunch &launch);

    bool joiningInFlight() const { return joiningInFlight_; }

    static QString invalidLinkText();

private:
    struct Resume;

    // The first request of a seat, after a login when none is stored; the kick's second request
    // goes through validateJoin alone.
    void join(HomeViewController &home, const std::shared_ptr<const HomeJoinSeat> &seat);
    void validateJoin(HomeViewController &home, const HomeJoinSeat &seat, bool confirmKick,
                      std::function<void(qv::Result<HomeJoinOutcome, HomeApiError>)> completion);
    void joinAnswered(HomeViewController &home, const std::shared_ptr<const HomeJoinSeat> &seat, bool confirmKick,
                      qv::Result<HomeJoinOutcome, HomeApiError> answer);
    void resumeJoin(HomeViewController &home, const std::shared_ptr<const Resume> &resume, bool confirmKick);
    void resumeAnswered(HomeViewController &home, const std::shared_ptr<const Resume> &resume, bool confirmKick,
                        qv::Result<HomeJoinOutcome, HomeApiError> answer);
    void resumeFailed(HomeViewController &home, const Resume &resume, const HomeApiError &error);
    void saveIdentity(HomeViewController &home, const ReplayJoinIdentity &identity);
    // The kick alert; `answer` gets true for "踢出并进入", false for every other way out.
    void askToKick(HomeViewController &home, std::function<void(bool)> answer);
    void endJoin(HomeViewController &home);

    Seams seams_;
    bool joiningInFlight_ = false;
};
