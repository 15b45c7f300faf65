// Opens one account window over a plain parent window, against the business server the
// environment names, so a test can drive it as a user: "login", "login-gate", "book" or "settings"
// (which leads to the account-cancellation sheet). It prints where the controls are on the screen,
// saves a picture of each window into the directory given as the second argument, and reports
// each outcome as an "account-windows: " line; "send <title>" each time the send-code button's title
// changes. Lines on standard input: "layout <where>" is answered with the layout check's findings,
// "spots" with where each control is now ("now at <name> <x> <y>", then "spots said").
#include "app/Account/HomeAgreeRow.h"
#include "app/Account/HomeCancelAccountSheetController.h"
#include "app/Account/HomeInputBox.h"
#include "app/Account/HomeSettingsRowButton.h"
#include "app/Account/HomeSettingsSheetController.h"
#include "app/Account/MeetingBookSheetController.h"
#include "app/Account/MeetingLoginWindowController.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Shared/HomeKit/HomeMiniButton.h"
#include "tests/fixtures/LayoutCheck.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace {

void say(const QString &line)
{
    std::fprintf(stdout, "account-windows: %s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

struct Spot {
    QString name;
    QWidget *widget;
    std::optional<QPoint> local; // the widget's centre unless given
};

// The controls of the windows announced last, for "spots".
std::vector<Spot> announced;

void saySpots(const QString &prefix)
{
    for (const Spot &spot : announced) {
        const QPoint at = spot.widget->mapToGlobal(spot.local.value_or(spot.widget->rect().center()));
        say(QStringLiteral("%1 %2 %3 %4").arg(prefix, spot.name).arg(at.x()).arg(at.y()));
    }
}

// Once the window manager has placed `window`: its picture, then where each control is.
void announce(QWidget *window, const QString &shotDir, const QString &name, std::vector<Spot> spots)
{
    QTimer::singleShot(800, window, [=] {
        if (!shotDir.isEmpty())
            window->grab().save(shotDir + QLatin1Char('/') + name + QStringLiteral(".png"));
        announced = spots;
        saySpots(QStringLiteral("at"));
        say(QStringLiteral("ready ") + name);
    });
}

// Says "notice" when `label` is shown with a text.
void sayWhenShown(QLabel *label)
{
    class ShowWatch final : public QObject {
    public:
        using QObject::QObject;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show && !static_cast<QLabel *>(watched)->text().isEmpty())
                say(QStringLiteral("notice"));
            return false;
        }
    };
    label->installEventFilter(new ShowWatch(label));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString mode = arguments.value(1);
    const QString shotDir = arguments.value(2);
    MeetingAccountStore &account = MeetingAccountStore::shared();

    QWidget parent;
    parent.setWindowTitle(QStringLiteral("账号窗口测试"));
    parent.resize(960, 760);
    parent.show();

    qv::test::LayoutCheck::answerOnStandardInput([](const QString &line) {
        if (line != u"spots")
            return;
        saySpots(QStringLiteral("now at"));
        say(QStringLiteral("spots said"));
    });

    std::shared_ptr<MeetingLoginWindowController> login;
    std::unique_ptr<MeetingBookSheetController> book;
    std::shared_ptr<HomeCancelAccountSheetController> cancel;
    HomeSettingsSheetController *settings = nullptr;

    if (mode == u"login" || mode == u"login-gate") {
        const bool gate = mode == u"login-gate";
        login = MeetingLoginWindowController::create(QString(), gate);
        login->onSuccess = [&] {
            say(QStringLiteral("logged in ") + account.displayName());
            QTimer::singleShot(300, &app, &QApplication::quit);
        };
        QObject::connect(login.get(), &MeetingLoginWindowController::closedWithoutLogin, &app,
                         [] { say(QStringLiteral("closed without login")); });
        if (gate)
            login->presentAsSheet(&parent);
        else
            login->showWindow();
        sayWhenShown(&login->noticeLabel());
        announce(login->window(), shotDir, gate ? QStringLiteral("LoginGate") : QStringLiteral("LoginWindow"),
                 {{QStringLiteral("phone"), &login->phoneBox().field(), {}},
                  {QStringLiteral("code"), &login->codeBox().field(), {}},
                  {QStringLiteral("send"), &login->sendCodeButton(), {}},
                  {QStringLiteral("agree"), &login->agreeRow(), QPoint(8, 12)},
                  {QStringLiteral("login"), &login->loginButton(), {}}});
    } else if (mode == u"book") {
        book = std::make_unique<MeetingBookSheetController>();
        book->onCreated = [&](const MeetingApi::CreatedMeeting &meeting) {
            say(QStringLiteral("booked %1 %2").arg(meeting.meetingNo, meeting.title));
            QTimer::singleShot(300, &app, &QApplication::quit);
        };
        book->onCancel = [&] { app.quit(); };
        book->onRequireLogin = [](std::function<void()>) { say(QStringLiteral("login required")); };
        book->present(&parent);
        announce(book->window(), shotDir, QStringLiteral("BookSheet"),
                 {{QStringLiteral("title"), &book->titleField(), {}},
                  {QStringLiteral("submit"), &book->submitButton(), {}}});
    } else if (mode == u"settings") {
        settings = new HomeSettingsSheetController(account.displayName(), account.phone(), !account.token().isEmpty(),
                                                   QStringLiteral("1.0"), QStringLiteral("1"));
        settings->onClose = [&] { settings->done(QDialog::Rejected); };
        settings->onCancelAccount = [&] {
            settings->done(QDialog::Rejected);
            QTimer::singleShot(0, &app, [&] {
                cancel = HomeCancelAccountSheetController::create(account.displayName(), account.phone());
                cancel->onCompleted = [&] {
                    say(QStringLiteral("cancelled"));
                    QTimer::singleShot(300, &app, &QApplication::quit);
                };
                cancel->present(&parent);
                sayWhenShown(&cancel->noticeLabel());
                announce(
                    cancel->sheet(), shotDir, QStringLiteral("CancelSheet"),
                    {{QStringLiteral("code"), &cancel->codeBox().field(), {}},
                     {QStringLiteral("send"), &cancel->sendCodeButton(), {}},
                     {QStringLiteral("agree"), cancel->agreeButton(), QPoint(8, cancel->agreeButton()->height() / 2)},
                     {QStringLiteral("confirm"), &cancel->confirmButton(), {}}});
            });
        };
        settings->present(&parent);
        std::vector<Spot> rows;
        for (HomeSettingsRowButton *row : settings->rows())
            rows.push_back({row->titleText(), row, {}});
        announce(settings, shotDir, QStringLiteral("SettingsSheet"), rows);
    } else {
        std::fprintf(stderr, "account_windows: unknown mode\n");
        return 2;
    }
    return app.exec();
}
