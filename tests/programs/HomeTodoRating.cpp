// The home view's to-do page on its own, signed in with the meeting token given, against the
// business server the environment names (QUORVANE_BIZ_SERVER), so a test can rate a finished
// lesson as a user:
//   home_todo_rating --token TOKEN --phone PHONE --shots DIR
// It opens the page on the tab "待评价" and prints, one line each: "at rate X Y" (on the screen)
// once the lesson's "评价" button shows; "at <control> X Y" for the rating window's score cards,
// tag chips, editor and submit button, then "rating placed", once that window is up; "row <chip>
// <buttons>" whenever the rated lesson's row is rebuilt (with a picture of the page in --shots);
// and "toast <text>" for each toast.
#include "app/Classroom/LessonRatingButton.h"
#include "app/Classroom/LessonRatingCommentEditor.h"
#include "app/Classroom/LessonRatingRootView.h"
#include "app/Classroom/LessonRatingSheet.h"
#include "app/Diagnostics/PrivacyConsentStore.h"
#include "app/Home/HomeListPageView.h"
#include "app/Home/HomePages.h"
#include "app/Home/HomeSegmentedControl.h"
#include "app/Home/HomeToastView.h"
#include "app/Home/HomeViewController.h"
#include "app/Home/TodoRowView.h"
#include "app/Home/ViewController/HomeListParts.h"
#include "app/Home/ViewController/HomeToasts.h"
#include "app/Home/ViewController/HomeTodoPart.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Shared/Cards/HomeCardActionButton.h"
#include "tests/fixtures/ProbeLines.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QDir>
#include <QLayout>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

namespace {

using qv::test::point;
using qv::test::say;

QString centre(const QWidget *widget)
{
    return point(widget->mapToGlobal(widget->rect().center()));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption token(QStringLiteral("token"), {}, QStringLiteral("token"));
    const QCommandLineOption phone(QStringLiteral("phone"), {}, QStringLiteral("phone"));
    const QCommandLineOption shots(QStringLiteral("shots"), {}, QStringLiteral("dir"));
    parser.addOptions({token, phone, shots});
    parser.process(app);

    // The dev server's policy version, agreed, so no re-consent stands in the way.
    PrivacyConsentStore::shared().markAgreed(QStringLiteral("2026-01"));
    MeetingAccountStore::shared().save(parser.value(token), parser.value(phone), QStringLiteral("演示学生"));
    auto owned = std::make_unique<HomePages>();
    HomePages *pages = owned.get();
    HomeViewController home(HomeViewController::Environment::live(), std::move(owned));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("青岚书苑"));
    window.setCentralWidget(home.view());
    window.resize(1120, 720);
    window.show();
    HomeTodoPart &todo = *pages->lists(home).todo;
    todo.todoTabs()->setSelectedSegment(1);
    home.showPage(HomeViewController::Page::todo);
    todo.refreshTodo();

    QPointer<QWidget> rateButton;
    QPointer<QDialog> ratingWindow;
    QString lastRow;
    QString lastToast;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        for (QWidget *widget : todo.page().rows()) {
            auto *row = qobject_cast<TodoRowView *>(widget);
            if (!row || !row->isVisible())
                continue;
            QString chip;
            for (const HomeCardMetaItem &item :
                 TodoRowView::metaItems(todo.todoItems().at(0), QTimeZone::systemTimeZone()))
                if (item.kind == HomeCardMetaItem::Kind::chip)
                    chip = item.chip.text;
            const QString line = QStringLiteral("row %1 %2").arg(chip).arg(row->actionButtons().size());
            if (line != lastRow) {
                lastRow = line;
                say(line);
                if (parser.isSet(shots)) {
                    QDir().mkpath(parser.value(shots));
                    window.grab().save(parser.value(shots) + QStringLiteral("/todo-") +
                                       (row->actionButtons().empty() ? "rated" : "to-rate") + ".png");
                }
            }
            if (!rateButton && !row->actionButtons().empty()) {
                rateButton = row->actionButtons()[0];
                say(QStringLiteral("at rate ") + centre(rateButton));
            }
        }
        if (LessonRatingSheet *sheet = LessonRatingSheet::active();
            sheet && sheet->window() && sheet->window()->isVisible() && sheet->window() != ratingWindow) {
            ratingWindow = sheet->window();
            QTimer::singleShot(500, ratingWindow, [w = ratingWindow] {
                w->layout()->activate();
                auto *root = w->findChild<LessonRatingRootView *>();
                for (std::size_t i = 0; i < root->scoreCards().size(); ++i)
                    say(QStringLiteral("at card%1 ").arg(i + 1) + centre(root->scoreCards()[i]));
                for (std::size_t i = 0; i < root->tagChips().size(); ++i)
                    say(QStringLiteral("at chip%1 ").arg(i) + centre(root->tagChips()[i]));
                say(QStringLiteral("at editor ") + centre(root->commentEditor()));
                say(QStringLiteral("at submit ") + centre(root->submitButton()));
                say(QStringLiteral("rating placed"));
            });
        }
        const QString toast = home.toasts().view()->isVisible() ? home.toasts().view()->text() : QString();
        if (toast != lastToast && !toast.isEmpty())
            say(QStringLiteral("toast ") + toast);
        lastToast = toast;
    });
    poll.start(20);
    return app.exec();
}
