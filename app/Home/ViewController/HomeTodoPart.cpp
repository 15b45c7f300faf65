/*
 * Runs the to-do page: it loads the lessons of the selected tab, draws them as rows and enters or
 * rates a lesson on a tap. One list request is out at a time, and refreshes asked for meanwhile
 * are folded into one later load. A submitted rating is written into this page's list and the side
 * column's without a new request. buildTodoPage has to run first, because the rest works on the
 * page object it creates.
 */
#include "app/Home/ViewController/HomeTodoPart.h"

#include "app/Home/HomeListPageView.h"
#include "app/Home/HomeResolvedLink.h"
#include "app/Home/HomeSegmentedControl.h"
#include "app/Home/HomeViewController.h"
#include "app/Home/TodoRowView.h"
#include "app/Home/ViewController/HomeListParts.h"
#include "app/Home/ViewController/HomeShots.h"
#include "app/Home/ViewController/HomeSideColumnPart.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "platform/base/StandardStreams.h"
#include "platform/base/UserDefaults.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimeZone>

namespace {

using qv::json::Json;
using Reply = qv::Result<Json, HomeApiError>;

// Both parts must hold: one of these codes in an error of another kind is shown and reported like
// an ordinary failure.
bool expired(const HomeApiError &error)
{
    return error.kind == HomeApiError::Kind::biz && (error.code == 50004 || error.code == 50005 || error.code == 50033);
}

const QString kSignInFirst = QStringLiteral("请先登录后查看待办");

} // namespace

HomeTodoPart::HomeTodoPart(HomeViewController &home, HomePageHooks &hooks, HomeListParts &parts)
    : home_(home)
    , hooks_(hooks)
    , parts_(parts)
    , presentRating_([](LessonRatingSheet::Presentation p) { LessonRatingSheet::present(std::move(p)); })
{}

// Defined here because the unique_ptr in page_ needs the complete HomeListPageView to delete it.
HomeTodoPart::~HomeTodoPart() = default;

HomeSegmentedControl *HomeTodoPart::todoTabs() const
{
    return page_->tabs();
}

void HomeTodoPart::buildTodoPage()
{
    QWidget *page = home_.page(HomeViewController::Page::todo);
    participantLabel_ = new QLabel;
    // The label shows the account's name, and as plain text any markup in it appears as typed.
    participantLabel_->setTextFormat(Qt::PlainText);
    participantLabel_->setFont(HomeTheme::systemFont(13));
    participantLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette palette = participantLabel_->palette();
    palette.setColor(QPalette::WindowText, HomeTheme::mutedSoft);
    participantLabel_->setPalette(palette);
    // The order of the tabs is part of the request: refreshTodo sends the segment index plus one
    // as the state, so moving a title here changes which lessons it loads.
    page_ = std::make_unique<HomeListPageView>(
        page, QStringLiteral("待办"),
        QStringList {QStringLiteral("待上课"), QStringLiteral("待评价"), QStringLiteral("已完成")}, 58, 28,
        HomeTheme::systemFont(13, QFont::Medium), HomeListPageView::Tabs::belowSubtitle, participantLabel_);
    page_->subtitleLabel()->setText(QStringLiteral("待上课 / 待评价 / 已完成"));
    QPointer<HomeViewController> guard(&home_);
    page_->tabs()->onAction = [this, guard](int) {
        if (guard)
            refreshTodo();
    };
    QObject::connect(page_->retryButton(), &QPushButton::clicked, page, [this] { refreshTodo(); });
}

// Loads the list of the selected tab. Signed out, it empties the page without a request.
void HomeTodoPart::refreshTodo()
{
    if (!home_.loggedIn()) {
        todoItems_.clear();
        renderTodoRows();
        page_->setStatus(QString(), false, false);
        return;
    }
    // Only a flag is set, so three calls during one load lead to a single further load, which then
    // reads the tab selected at that time.
    if (todoLoading_) {
        todoPendingRefresh_ = true;
        return;
    }
    todoLoading_ = true;
    // Gives up waiting for an entry that is still out, so rows can be tapped again once this load
    // is done.
    todoEntering_ = false;
    page_->setStatus(QStringLiteral("加载中…"), false, false);
    const QString token = home_.environment().account.account.token();
    // No selection, given as a negative index, counts as the first tab; segments 0, 1 and 2 ask
    // for states 1, 2 and 3.
    const int state = std::max(0, page_->tabs()->selectedSegment()) + 1;
    QPointer<HomeViewController> guard(&home_);
    home_.postJSON(QStringLiteral("/api/v1/lessons"), HomeLessonItem::listBody(token, state, kLimit), token,
                   [this, guard, token](const Reply &reply) {
                       if (guard)
                           listReply(token, reply);
                   });
}

void HomeTodoPart::listReply(const QString &token, const Reply &reply)
{
    // Cleared before any return below. If it stayed set, each later refresh would only set the
    // pending flag and nothing would load again.
    todoLoading_ = false;
    if (home_.environment().account.account.token() != token)
        return;
    // The reply may belong to a tab that is no longer selected, so it is discarded, errors
    // included, and the list is requested anew.
    if (todoPendingRefresh_) {
        todoPendingRefresh_ = false;
        refreshTodo();
        return;
    }
    if (reply.ok()) {
        // An empty list and an unreadable one are kept apart: the first shows that there are no
        // lessons, the second an error text.
        if (auto items = HomeLessonItem::parseList(reply.value())) {
            todoItems_ = std::move(*items);
            renderTodoRows();
            page_->setStatus(todoItems_.empty() ? QStringLiteral("暂无课程") : QString(), false, false);
        } else {
            todoItems_.clear();
            renderTodoRows();
            page_->setStatus(QStringLiteral("课表响应异常"), true, true);
        }
        return;
    }
    todoItems_.clear();
    renderTodoRows();
    const HomeApiError &error = reply.error();
    if (expired(error)) {
        home_.environment().account.account.clear();
        home_.presentEntryLoginGateIfNeeded(false);
        // Set after the gate call, because updateTodoSection and resetSignedIn both blank the
        // status and would wipe an earlier text if they ran during it.
        page_->setStatus(kSignInFirst, true, true);
        return;
    }
    home_.calls().reportFailure(error, ErrorCategory::network, QStringLiteral("todo"),
                                Json {{"op", "list"}, {"state", std::max(0, page_->tabs()->selectedSegment()) + 1}});
    page_->setStatus(error.text, true, true);
}

// Shows whose lessons these are and locks the tabs while signed out. With a name and a phone the
// label reads "name · phone"; with only a phone it shows that once, and with neither a general
// signed-in text.
void HomeTodoPart::updateTodoSection()
{
    MeetingAccountStore &account = home_.environment().account.account;
    const QString name = account.displayName().trimmed();
    const QString phone = account.phone().trimmed();
    if (home_.loggedIn()) {
        QString text = !name.isEmpty() ? name : !phone.isEmpty() ? phone : QStringLiteral("已登录会议账号");
        if (!phone.isEmpty() && phone != text)
            text += QStringLiteral(" · ") + phone;
        participantLabel_->setText(text);
        participantLabel_->setToolTip(text);
        page_->tabs()->setEnabled(true);
        return;
    }
    participantLabel_->setText(QStringLiteral("请先登录"));
    participantLabel_->setToolTip(kSignInFirst);
    page_->tabs()->setEnabled(false);
    page_->setStatus(QString(), false, false);
}

void HomeTodoPart::renderTodoRows()
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(home_.environment().account.services.clock.nowMs(), zone);
    std::vector<QWidget *> rows;
    QPointer<HomeViewController> guard(&home_);
    for (const HomeLessonItem &item : todoItems_) {
        auto *row = new TodoRowView(item, now, zone);
        row->onTap = [this, guard, item] {
            if (guard)
                enterTodoItem(item);
        };
        row->onRate = [this, guard, item] {
            if (guard)
                rateTodo(item);
        };
        rows.push_back(row);
    }
    page_->setRows(rows);
}

void HomeTodoPart::signInFirst()
{
    page_->setStatus(kSignInFirst, true, true);
}

// Asks the server to let the user into the lesson; entryReply takes the answer. Side column taps
// come through here too.
void HomeTodoPart::enterTodoItem(const HomeLessonItem &item)
{
    // A double click therefore sends one request, and no lesson is entered while the list is being
    // replaced.
    if (todoEntering_ || todoLoading_)
        return;
    if (!home_.loggedIn())
        return signInFirst();
    todoEntering_ = true;
    page_->setStatus(QStringLiteral("进入课程…"), false, false);
    const QString token = home_.environment().account.account.token();
    const Json body {{"meetingToken", token.toStdString()},
                     {"lessonId", item.lessonId.toStdString()},
                     {"startAt", item.startTs},
                     {"endAt", item.endTs}};
    QPointer<HomeViewController> guard(&home_);
    home_.postJSON(QStringLiteral("/api/v1/lessons/enter"), body, token, [this, guard, item](const Reply &reply) {
        if (guard)
            entryReply(item, reply);
    });
}

void HomeTodoPart::entryReply(const HomeLessonItem &item, const Reply &reply)
{
    // Cleared first, so the user can try again after any of the failures below.
    todoEntering_ = false;
    if (reply.ok()) {
        // The parsed link is only tested here and the JSON itself goes on to the hook. Missing
        // data, data that is not an object and a link that does not parse all end in the same
        // failure text.
        const auto data = reply.value().find("data");
        if (data == reply.value().end() || !data->is_object() ||
            !HomeResolvedLink::parse(*data, home_.environment().bizBase)) {
            page_->setStatus(QStringLiteral("进入课程失败"), true, true);
            return;
        }
        page_->setStatus(QString(), false, false);
        hooks_.enterWithResolved(home_, *data, item.hostName, item.participantName, item.skuName);
        return;
    }
    const HomeApiError &error = reply.error();
    if (expired(error)) {
        home_.environment().account.account.clear();
        home_.presentEntryLoginGateIfNeeded(false);
        return signInFirst();
    }
    home_.calls().reportFailure(error, ErrorCategory::join, QStringLiteral("todo"),
                                Json {{"op", "enter_lesson"}, {"lessonId", item.lessonId.toStdString()}});
    page_->setStatus(error.text, true, true);
}

// Opens the rating window for a lesson from this page or the side column. The checks run from
// silent to visible: a lesson that cannot be rated is ignored, while a missing login or room gets
// a message.
void HomeTodoPart::rateTodo(const HomeLessonItem &item)
{
    if (!item.canRate)
        return;
    if (!home_.loggedIn())
        return signInFirst();
    if (item.roomId.isEmpty()) {
        home_.showHomeToast(QStringLiteral("这节课还没有房间信息，暂时不能评价"));
        return;
    }
    // A second click before the window is up (a double click) opens no second window over it.
    if (LessonRatingSheet::rates(item.roomId, item.lessonId))
        return;
    LessonRatingSheet::Presentation p;
    p.roomId = item.roomId;
    p.hostName = item.hostName;
    p.skuName = item.skuName;
    p.lessonId = item.lessonId;
    p.startTime = item.startTs;
    p.endTime = item.endTs;
    p.endedAt = item.endTs;
    p.meetingToken = home_.environment().account.account.token();
    QPointer<HomeViewController> guard(&home_);
    // Keeps its own copy of the lesson, so the rating can still be matched if the lists were
    // reloaded while the window was open.
    p.onSubmitted = [this, guard, item](const LessonRatingDraft &draft) {
        if (guard)
            applyTodoRating(item, draft.score);
    };
    // Uses nothing of this object and so needs no guard. The lists stay as they are, and the
    // lesson can be rated again.
    p.onFailed = [](const QString &message) {
        qv::writeStandardError(QStringLiteral("Quorvane: todo rating 提交失败:") + message + QLatin1Char('\n'));
    };
    presentRating_(std::move(p));
}

// Marks the lesson as rated in both lists, which hold separate copies of it, and redraws only
// where something matched.
void HomeTodoPart::applyTodoRating(const HomeLessonItem &item, std::int64_t score)
{
    const QString star = HomeLessonItem::starTextOfScore(score);
    const auto mark = [&](std::vector<HomeLessonItem> &items) {
        bool changed = false;
        // Lesson and room must both match, and the loop runs on after a hit so that duplicates are
        // marked as well.
        for (HomeLessonItem &each : items)
            if (each.lessonId == item.lessonId && each.roomId == item.roomId) {
                each.canRate = false;
                each.starText = star;
                changed = true;
            }
        return changed;
    };
    if (mark(todoItems_))
        renderTodoRows();
    // The accessor returns a reference, so the marks land in the side column's own list. The
    // rebuild then renews its visible snapshot, and the next tap there sees canRate as false.
    if (mark(parts_.side->sideTodoItems()))
        parts_.side->rebuildSideColumn();
    home_.showHomeToast(QStringLiteral("评价已提交"));
}

void HomeTodoPart::resetSignedIn()
{
    todoItems_.clear();
    todoLoading_ = false;
    // Left set, this flag would make the next account's first reply be thrown away for a second
    // load.
    todoPendingRefresh_ = false;
    renderTodoRows();
    page_->setStatus(QString(), false, false);
}

void HomeTodoPart::prepareTodoTabForShot()
{
    home_.showPage(HomeViewController::Page::todo);
    page_->setStatus(todoItems_.empty() ? QStringLiteral("暂无课程") : QString(), false, false);
    hooks_.rebuildSideColumn(home_);
    HomeShots::layOutFully(home_);
}

void HomeTodoPart::prepareToastForShot(const QString &text)
{
    home_.showPage(HomeViewController::Page::todo);
    todoItems_ = {HomeShots::sampleLesson()};
    renderTodoRows();
    page_->setStatus(QString(), false, false);
    home_.showStatus(QString(), false);
    // Laid out before the toast appears, because the toast takes its size and place from the main
    // view, and once more afterwards so that the toast itself is settled.
    HomeShots::layOutFully(home_);
    home_.showHomeToast(text);
    HomeShots::layOutFully(home_);
}
