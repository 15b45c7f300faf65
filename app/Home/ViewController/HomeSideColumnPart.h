#pragma once

#include "app/Home/HomeLessonItem.h"
#include "app/Home/HomeScheduleRow.h"
#include "app/Meeting/MeetingNativePortal.h"
#include "app/Meeting/ReplayItem.h"

#include <QMessageBox>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

class HomePageHooks;
class HomeViewController;
struct HomeListParts;

// The side column's data: the two-day schedule (one generation number per load, so only the
// newest reply counts), the to-do lessons of states 1 then 2 (chained), the snapshot it draws, the
// row taps and the "全部日程" alert. Main thread only.
class HomeSideColumnPart final {
public:
    static constexpr int kTodoLimit = 20;
    static constexpr int kVisibleRows = 3;
    // A refresh asked for this soon after a load was sent is that load: the window's activation
    // right after a login, or the application's beside the window's, sends nothing more.
    static constexpr std::chrono::seconds kRefreshQuiet {10};

    HomeSideColumnPart(HomeViewController &home, HomePageHooks &hooks, HomeListParts &parts);
    ~HomeSideColumnPart();

    void buildSideColumn();
    void loadSchedule();
    // The window's own reload (the minute's tick, the window or the application becoming active).
    void refreshSchedule();
    void loadSideTodoItems();
    void rebuildSideColumn();
    void showAllSchedule();
    // A login that ended: the schedule's generation moves on, so a reply still out is dropped.
    void resetSignedIn();

    std::vector<HomeLessonItem> &sideTodoItems() { return sideTodoItems_; }
    const std::vector<MeetingNative::ScheduleItem> &sideScheduleItems() const { return sideScheduleItems_; }
    std::int64_t sideScheduleSeq() const { return sideScheduleSeq_; }
    const std::vector<HomeScheduleRow> &sideTodayAll() const { return sideTodayAll_; }
    const std::vector<HomeScheduleRow> &sideTomorrowAll() const { return sideTomorrowAll_; }
    QMessageBox *scheduleAlert() const { return scheduleAlert_.data(); }

private:
    void openTodo(int index);
    void openScheduleMeeting(const QString &meetingNo);
    void expiredLogin();

    HomeViewController &home_;
    HomePageHooks &hooks_;
    HomeListParts &parts_;
    std::vector<MeetingNative::ScheduleItem> sideScheduleItems_;
    std::int64_t sideScheduleSeq_ = 0;
    std::optional<std::int64_t> scheduleSentMs_; // when the newest load of this account was sent
    std::vector<HomeLessonItem> sideTodoItems_;
    std::vector<HomeLessonItem> sideTodoVisible_;
    std::vector<ReplayItem> sideRecentItems_;
    std::vector<HomeScheduleRow> sideTodayAll_;
    std::vector<HomeScheduleRow> sideTomorrowAll_;
    QPointer<QMessageBox> scheduleAlert_;
};
