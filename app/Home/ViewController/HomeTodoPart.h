#pragma once

#include "app/Classroom/LessonRatingSheet.h"
#include "app/Home/HomeApiError.h"
#include "app/Home/HomeLessonItem.h"
#include "platform/base/Result.h"

#include <functional>
#include <memory>
#include <vector>

class HomeListPageView;
class HomePageHooks;
class HomeSegmentedControl;
class HomeViewController;
class QLabel;
struct HomeListParts;

// The to-do page: the lessons of the selected tab (one request at a time, later refreshes folded
// into one follow-up), the account label, lesson entry (one request at a time, handed to the class
// join) and rating through the rating window, which marks the lesson rated in both lists.
class HomeTodoPart final {
public:
    static constexpr int kLimit = 30;
    // Opens the rating window; the live one is LessonRatingSheet::present.
    using PresentRating = std::function<void(LessonRatingSheet::Presentation)>;

    HomeTodoPart(HomeViewController &home, HomePageHooks &hooks, HomeListParts &parts);
    ~HomeTodoPart();

    void buildTodoPage();
    void refreshTodo();
    void updateTodoSection();
    void renderTodoRows();
    void enterTodoItem(const HomeLessonItem &item);
    void rateTodo(const HomeLessonItem &item);
    void applyTodoRating(const HomeLessonItem &item, std::int64_t score);
    // Logout: the rows, the flags and the status go.
    void resetSignedIn();

    // Pictures: the page with the lessons it holds ("暂无课程" without any, rows as they are), and
    // the page with the sample lesson under the home toast showing `text`. No request is sent.
    void prepareTodoTabForShot();
    void prepareToastForShot(const QString &text);

    void setPresentRating(PresentRating present) { presentRating_ = std::move(present); }

    const std::vector<HomeLessonItem> &todoItems() const { return todoItems_; }
    bool todoLoading() const { return todoLoading_; }
    bool todoEntering() const { return todoEntering_; }
    bool todoPendingRefresh() const { return todoPendingRefresh_; }
    HomeListPageView &page() const { return *page_; }
    HomeSegmentedControl *todoTabs() const;
    QLabel *todoParticipantIdLabel() const { return participantLabel_; }

private:
    void listReply(const QString &token, const qv::Result<qv::json::Json, HomeApiError> &reply);
    void entryReply(const HomeLessonItem &item, const qv::Result<qv::json::Json, HomeApiError> &reply);
    void signInFirst();

    HomeViewController &home_;
    HomePageHooks &hooks_;
    HomeListParts &parts_;
    PresentRating presentRating_;
    std::unique_ptr<HomeListPageView> page_;
    QLabel *participantLabel_ = nullptr;
    std::vector<HomeLessonItem> todoItems_;
    bool todoLoading_ = false;
    bool todoEntering_ = false;
    bool todoPendingRefresh_ = false;
};
