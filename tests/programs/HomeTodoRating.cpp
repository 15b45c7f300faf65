// The home view signed in with the meeting token given, against the business server the
// environment names (QUORVANE_BIZ_SERVER), so a test can rate lessons as a user:
//   home_todo_rating --token TOKEN --phone PHONE [--class NO] [--shots DIR]
// It shows the to-do page on the tab "待评价" and prints, one line each:
// - "rows <n> <lessonId>:<chip>:<buttons> ..." each time the page's rows are rebuilt (the n-th time);
// - "side <n> <title>|<meta>|<action> / ..." each time the side column's to-do rows change;
// - once the page's list is in and laid out in the window on the screen, and again whenever the
//   rows are rebuilt or move: "todo at tab1 X Y" (the tab "待评价") and "todo at rate <lessonId>
//   X Y" for each row's "评价" button, centres in the window's content, then "todo placed <n>";
// - for each rating window, what announceRatingWindow says, and "rating closed" once it has gone;
// - "toast <text>" for each toast.
// With --class it first joins the class of that number as the account ("joined"); the line "end"
// on standard input (the class has ended at the server) then gives the window back as a class's
// end does: a fresh home under the class's own rating window. "shot <name>" on standard input
// saves the window as <name>.png in --shots and answers "shot <name> ok"; "layout <where>" is
// answered with the layout check's findings.
#include "app/Classroom/ClassRatingRule.h"
#include "app/Diagnostics/PrivacyConsentStore.h"
#include "app/Home/HomeClassJoin.h"
#include "app/Home/HomeListPageView.h"
#include "app/Home/HomePages.h"
#include "app/Home/HomeSegmentedControl.h"
#include "app/Home/HomeSideColumnView.h"
#include "app/Home/HomeToastView.h"
#include "app/Home/HomeViewController.h"
#include "app/Home/TodoRowView.h"
#include "app/Home/ViewController/HomeListParts.h"
#include "app/Home/ViewController/HomeToasts.h"
#include "app/Home/ViewController/HomeTodoPart.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "app/Shared/Cards/HomeCardActionButton.h"
#include "sdk/KeyCenter.h"
#include "tests/fixtures/LayoutCheck.h"
#include "tests/fixtures/ProbeLines.h"
#include "tests/programs/RatingWindowProbe.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QMainWindow>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace {

using qv::test::point;
using qv::test::say;

const QString kName = QStringLiteral("演示学生");

// The home view in the window, on the to-do page's tab "待评价".
struct Home {
    explicit Home(QMainWindow &window)
    {
        auto owned = std::make_unique<HomePages>();
        pages = owned.get();
        view = std::make_unique<HomeViewController>(HomeViewController::Environment::live(), std::move(owned));
        window.setCentralWidget(view->view());
        todo().todoTabs()->setSelectedSegment(1);
        view->showPage(HomeViewController::Page::todo);
        todo().refreshTodo();
    }
    HomeTodoPart &todo() const { return *pages->lists(*view).todo; }

    HomePages *pages = nullptr;
    std::unique_ptr<HomeViewController> view;
};

// The page's rows as one line: each lesson with its chip and its number of buttons.
QString rowsText(const Home &home, const std::vector<QWidget *> &rows)
{
    QStringList parts;
    const std::vector<HomeLessonItem> &items = home.todo().todoItems();
    for (std::size_t i = 0; i < rows.size() && i < items.size(); ++i) {
        QString chip;
        for (const HomeCardMetaItem &item : TodoRowView::metaItems(items[i], QTimeZone::systemTimeZone()))
            if (item.kind == HomeCardMetaItem::Kind::chip)
                chip = item.chip.text;
        const auto *row = qobject_cast<const TodoRowView *>(rows[i]);
        parts << QStringLiteral("%1:%2:%3").arg(items[i].lessonId, chip).arg(row ? row->actionButtons().size() : 0);
    }
    return parts.join(u' ');
}

QString sideText(const HomeSideColumnView &side)
{
    QStringList parts;
    if (side.lastUpdate())
        for (const HomeTodoRow &row : side.lastUpdate()->todo)
            parts << row.title + u'|' + row.meta + u'|' + row.actionText;
    return parts.join(QStringLiteral(" / "));
}

// Where the page's controls are in the window's content, or nothing while its list is loading.
std::optional<QStringList> todoPlaces(const Home &home, const QMainWindow &window)
{
    HomeTodoPart &todo = home.todo();
    if (todo.todoLoading() || todo.todoPendingRefresh())
        return std::nullopt;
    const auto at = [&](const QWidget *widget, QPoint inside) { return point(widget->mapTo(&window, inside)); };
    HomeSegmentedControl *tabs = todo.todoTabs();
    QStringList places {QStringLiteral("todo at tab1 ") + at(tabs, tabs->segmentRect(1).center().toPoint())};
    const std::vector<QWidget *> rows = todo.page().rows();
    for (std::size_t i = 0; i < rows.size() && i < todo.todoItems().size(); ++i)
        if (const auto *row = qobject_cast<const TodoRowView *>(rows[i]); row && !row->actionButtons().empty())
            places << QStringLiteral("todo at rate %1 ").arg(todo.todoItems()[i].lessonId) +
                          at(row->actionButtons()[0], row->actionButtons()[0]->rect().center());
    return places;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption token(QStringLiteral("token"), {}, QStringLiteral("token"));
    const QCommandLineOption phone(QStringLiteral("phone"), {}, QStringLiteral("phone"));
    const QCommandLineOption classNo(QStringLiteral("class"), {}, QStringLiteral("no"));
    const QCommandLineOption shots(QStringLiteral("shots"), {}, QStringLiteral("dir"));
    parser.addOptions({token, phone, classNo, shots});
    parser.process(app);

    // The dev server's policy version, agreed, so no re-consent stands in the way.
    PrivacyConsentStore::shared().markAgreed(QStringLiteral("2026-01"));
    MeetingAccountStore::shared().save(parser.value(token), parser.value(phone), kName);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("青岚书苑"));
    window.resize(1120, 720);
    std::unique_ptr<Home> home;
    const auto openHome = [&] {
        home = std::make_unique<Home>(window);
        window.show();
    };

    // A class joined by its number, whose end brings the rating of the class over a fresh home.
    MeetingNativeApi api(qv::Services::live(), KeyCenter::BizServerURL());
    std::optional<ClassroomLaunch> classLaunch;
    ClassRatingRule classRating;
    if (parser.isSet(classNo))
        api.joinClass(parser.value(classNo), kName, parser.value(token),
                      [&](qv::Result<MeetingNative::ClassJoinData, MeetingNative::ApiError> answer) {
                          if (!answer) {
                              say(QStringLiteral("failed ") + answer.error().text);
                              return;
                          }
                          classLaunch = HomeClassJoin::launch(*answer, parser.value(classNo), kName, {960, 720, 15},
                                                              {632, 480, 15});
                          say(QStringLiteral("joined"));
                      });
    else
        openHome();

    qv::test::LayoutCheck::answerOnStandardInput([&](const QString &line) {
        if (line == u"end" && classLaunch && !home) {
            classRating.presentClassRating(ClassRatingRule::ClassValues::of(*classLaunch, classLaunch->role, 0),
                                           QDateTime::currentSecsSinceEpoch());
            openHome();
        } else if (line.startsWith(QStringLiteral("shot ")) && parser.isSet(shots)) {
            const QString name = line.mid(5);
            QDir().mkpath(parser.value(shots));
            const bool saved = window.grab().save(parser.value(shots) + u'/' + name + QStringLiteral(".png"));
            say(QStringLiteral("shot %1 %2").arg(name, saved ? "ok" : "failed"));
        }
    });

    std::vector<QWidget *> shownRows;
    int rowBuilds = 0;
    QString lastSide;
    int sideBuilds = 0;
    QStringList lastPlaces;
    int placements = 0;
    QPointer<QDialog> ratingWindow;
    bool ratingUp = false;
    QString lastToast;
    QTimer settle;
    settle.setSingleShot(true);
    settle.setInterval(100);
    QObject::connect(&settle, &QTimer::timeout, &app, [&] {
        // The layouts the last changes asked for, nested ones included, before the places are read.
        for (int round = 0; round < 3; ++round)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const auto places = todoPlaces(*home, window);
        if (!places || *places == lastPlaces)
            return;
        lastPlaces = *places;
        for (const QString &place : *places)
            say(place);
        say(QStringLiteral("todo placed %1").arg(placements++));
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!home)
            return;
        const std::vector<QWidget *> rows = home->todo().page().rows();
        if (rows != shownRows) {
            shownRows = rows;
            say(QStringLiteral("rows %1 ").arg(++rowBuilds) + rowsText(*home, rows));
        }
        if (const QString side = sideText(*home->view->sideColumn()); side != lastSide) {
            lastSide = side;
            say(QStringLiteral("side %1 ").arg(++sideBuilds) + side);
        }
        // Shown is not yet on the screen: the places count once the window manager has mapped it.
        const bool onScreen = window.windowHandle() && window.windowHandle()->isExposed();
        if (onScreen && !settle.isActive()) {
            const auto places = todoPlaces(*home, window);
            if (places && *places != lastPlaces)
                settle.start();
        }
        LessonRatingSheet *sheet = LessonRatingSheet::active();
        if (sheet && sheet->window() && sheet->window() != ratingWindow && qv::test::announceRatingWindow(*sheet)) {
            ratingWindow = sheet->window();
            ratingUp = true;
        }
        if (ratingWindow.isNull() && std::exchange(ratingUp, false))
            say(QStringLiteral("rating closed"));
        const QString toast =
            home->view->toasts().view()->isVisible() ? home->view->toasts().view()->text() : QString();
        if (toast != lastToast && !toast.isEmpty())
            say(QStringLiteral("toast ") + toast);
        lastToast = toast;
    });
    poll.start(20);
    return app.exec();
}
