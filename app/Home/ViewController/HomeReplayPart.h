#pragma once

#include "app/Classroom/LessonRatingSheet.h"
#include "app/Meeting/MeetingNativePortal.h"
#include "app/Meeting/ReplayApi.h"
#include "app/Meeting/ReplayItem.h"
#include "app/Replay/ReplayIdentity.h"
#include "app/Replay/ReplayListEntry.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class HomePageHooks;
class HomeSegmentedControl;
class HomeViewController;
class QLabel;
class QUrl;
class ReplayIdentityStore;
class ReplayListView;
struct HomeListParts;

// The replay page: the classroom replays of this device or the saved replay user merged with the
// meeting account's recorded meetings, newest first, with a filter for today; one list request at
// a time; opening in the browser, rating, copying and removing each entry.
class HomeReplayPart final {
public:
    // What the meeting half of the page holds.
    enum class MeetingSection { loginRequired, loading, failed, empty, items };
    struct MeetingReplayState {
        MeetingSection section = MeetingSection::empty;
        std::vector<MeetingNative::PortalReplay> items;
    };
    // The default browser; the live one is the controller's consent browser action.
    using OpenUrl = std::function<bool(const QUrl &)>;
    using PresentRating = std::function<void(LessonRatingSheet::Presentation)>;
    // The delete confirmation: title, message and what "删除" runs.
    using PresentConfirm = std::function<void(const QString &, const QString &, std::function<void()>)>;
    using PresentAlert = std::function<void(const QString &, const QString &)>;

    HomeReplayPart(HomeViewController &home, HomePageHooks &hooks, HomeListParts &lists,
                   ReplayIdentityStore &identities);
    ~HomeReplayPart();

    void buildReplayPage();
    void refreshReplay();
    void renderReplayPanel(const QString &status, bool isError, const std::optional<ReplayIdentity> &identity,
                           bool appendEmptyText);
    void replayFilterChanged(int segment);
    void openReplay(const ReplayItem &item);
    void rateReplay(const ReplayItem &item);
    void confirmDeleteReplay(const ReplayItem &item);
    void performDeleteReplay(const ReplayItem &item);
    void copyReplayLink(const QString &text);
    // The signed-out reset: no entries, no mode, nothing loading.
    void resetSignedIn();

    MeetingReplayState meetingReplayState() const;
    static QString meetingReplayHintText(MeetingSection section);
    void renderMeetingReplaySection();
    void openMeetingReplay(const QString &meetingNo, const QString &replayUrl);
    static QString meetingReplayShareUrl(const MeetingNative::PortalReplay &replay);
    void confirmDeleteMeetingReplay(const MeetingNative::PortalReplay &replay);
    void performDeleteMeetingReplay(const MeetingNative::PortalReplay &replay);

    static QString replayIdentityShortText(const std::optional<ReplayIdentity> &identity, const QString &mode);
    static QString replayIdentityText(const std::optional<ReplayIdentity> &identity, const QString &mode);
    // The status of an empty list.
    static QString emptyText(bool todayOnly, const QString &mode, const std::optional<ReplayIdentity> &identity);

    // Snapshot preparations: the page in a fixed state, fully laid out, with no request sent and
    // nothing stored read or written (the error one reads the saved identity).
    void prepareReplayTabForShot(std::vector<ReplayItem> items, const std::optional<ReplayIdentity> &identity,
                                 std::optional<std::vector<MeetingNative::PortalReplay>> meetingReplays);
    void prepareReplayErrorForShot(const QString &message);
    void prepareReplayEmptyForShot();

    // The shown merged entries for the current filter and time.
    std::vector<ReplayListEntry> mergedEntries() const;

    void setOpenUrl(OpenUrl open) { openUrl_ = std::move(open); }
    void setPresentRating(PresentRating present) { presentRating_ = std::move(present); }
    void setPresentConfirm(PresentConfirm present) { presentConfirm_ = std::move(present); }
    void setPresentAlert(PresentAlert present) { presentAlert_ = std::move(present); }
    // The fixed sample meeting replays of a snapshot; they replace the portal data when set.
    void setMeetingReplayPreviewItems(std::optional<std::vector<MeetingNative::PortalReplay>> items)
    {
        meetingReplayPreviewItems_ = std::move(items);
    }

    ReplayListView *replaySection() const { return replaySection_; }
    QLabel *replayTitle() const { return replayTitle_; }
    QLabel *replaySubtitle() const { return replaySubtitle_; }
    HomeSegmentedControl *replaySegment() const { return replaySegment_; }
    const std::vector<ReplayItem> &replayItems() const { return replayItems_; }
    std::vector<ReplayItem> &replayItems() { return replayItems_; }
    const QString &replayMode() const { return replayMode_; }
    void setReplayMode(QString mode) { replayMode_ = std::move(mode); }
    bool replayLoading() const { return replayLoading_; }
    const QString &replayStatusBase() const { return replayStatusBase_; }
    bool replayStatusIsError() const { return replayStatusIsError_; }
    void setReplayStatus(QString base, bool isError)
    {
        replayStatusBase_ = std::move(base);
        replayStatusIsError_ = isError;
    }
    bool replayFilterToday() const { return replayFilterToday_; }

    // The texts the list and removal failures show.
    static QString failureText(const ReplayApiError &error);

private:
    void listReply(const std::optional<ReplayIdentity> &identity, const QString &token, std::uint64_t generation,
                   const ReplayApi::Result<ReplayListResult> &reply);
    void listFailed(const std::optional<ReplayIdentity> &identity, const ReplayApiError &error);
    void hideReply(const ReplayItem &item, const std::optional<ReplayIdentity> &identity,
                   const ReplayApi::Result<void> &reply);
    void renderAfterAction();
    // The page shown and every layout done at once.
    void finishShot();
    void layoutPage();
    QString meetingToken() const;

    HomeViewController &home_;
    HomePageHooks &hooks_;
    HomeListParts &lists_;
    ReplayIdentityStore &identities_;
    ReplayApi api_;
    OpenUrl openUrl_;
    PresentRating presentRating_;
    PresentConfirm presentConfirm_;
    PresentAlert presentAlert_;
    QLabel *replayTitle_ = nullptr;
    QLabel *replaySubtitle_ = nullptr;
    HomeSegmentedControl *replaySegment_ = nullptr;
    ReplayListView *replaySection_ = nullptr;
    std::vector<ReplayItem> replayItems_;
    QString replayMode_;
    bool replayLoading_ = false;
    // Counts list requests, so a reply dropped for an account change knows whether a newer one started.
    std::uint64_t replayGeneration_ = 0;
    QString replayStatusBase_;
    bool replayStatusIsError_ = false;
    bool replayFilterToday_ = false;
    std::optional<std::vector<MeetingNative::PortalReplay>> meetingReplayPreviewItems_;
};
