#pragma once

#include "app/Meeting/MeetingApi.h"

#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <memory>

class HomePageHooks;
class HomeViewController;
class MeetingBookSheetController;
struct HomeListParts;

// The home page's quick meeting (created now and opened in a meeting window, one request at a
// time) and booked meeting (the booking sheet, then a success alert that copies the invitation).
// Both wait for a login and are refused while a forced update runs.
class HomeMeetingCreatePart final {
public:
    HomeMeetingCreatePart(HomeViewController &home, HomePageHooks &hooks, HomeListParts &parts);
    ~HomeMeetingCreatePart();

    void onQuickMeeting();
    void createInstantMeeting();
    void refreshMeetingButtons();
    void onBookMeeting();
    void dismissBookMeetingSheet(std::function<void()> completion);
    void presentBookMeetingSuccess(const MeetingApi::CreatedMeeting &created, bool copied);
    void copyMeetingInvite(const QString &meetingNo, std::function<void(bool)> completion);

    // The informative lines of the success alert.
    static QStringList successLines(const MeetingApi::CreatedMeeting &created, bool copied);
    // The text an invitation copy puts on the clipboard.
    static QString inviteText(const MeetingApi::Result<MeetingApi::ShareInfo> &share, const QString &meetingNo);

    bool meetingCreateInFlight() const { return meetingCreateInFlight_; }
    MeetingBookSheetController *bookMeetingSheet() const { return bookMeetingSheet_.get(); }
    QMessageBox *successAlert() const { return successAlert_.data(); }

private:
    void status(const QString &text, bool error);

    HomeViewController &home_;
    HomePageHooks &hooks_;
    HomeListParts &parts_;
    bool meetingCreateInFlight_ = false;
    std::unique_ptr<MeetingBookSheetController> bookMeetingSheet_;
    QPointer<QMessageBox> successAlert_;
};
