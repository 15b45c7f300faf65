#pragma once

#include "app/Diagnostics/PrivacyConsentStore.h"
#include "app/Home/HomeViewController.h"
#include "app/Home/ViewController/HomeAccountPart.h"
#include "app/Home/ViewController/HomeConfigPart.h"
#include "tests/app/Account/AccountHarness.h"

#include <QApplication>
#include <QMainWindow>

#include <memory>

namespace qv::test {

// The hooks of the home view, recording each call by name.
class RecordingHomeHooks final : public HomePageHooks {
public:
    explicit RecordingHomeHooks(QStringList &calls)
        : calls_(calls)
    {}
    void onJoin(HomeViewController &) override { calls_ << QStringLiteral("onJoin"); }
    void refreshTodo(HomeViewController &) override { calls_ << QStringLiteral("refreshTodo"); }
    void refreshReplay(HomeViewController &) override { calls_ << QStringLiteral("refreshReplay"); }
    void loadSideTodoItems(HomeViewController &) override { calls_ << QStringLiteral("loadSideTodoItems"); }
    void loadMeetingPortal(HomeViewController &) override { calls_ << QStringLiteral("loadMeetingPortal"); }
    void loadSchedule(HomeViewController &) override { calls_ << QStringLiteral("loadSchedule"); }
    void refreshSchedule(HomeViewController &) override { calls_ << QStringLiteral("refreshSchedule"); }
    void resetSignedInLists(HomeViewController &) override { calls_ << QStringLiteral("resetSignedInLists"); }
    void dismissSignedInSheets(HomeViewController &) override { calls_ << QStringLiteral("dismissSignedInSheets"); }

private:
    QStringList &calls_;
};

// A home view in a 1120x720 window over a scripted business server, private defaults, a private
// error reporter and virtual time; consent, uploads and termination are counted.
struct HomeHarness {
    AccountHarness account;
    PrivacyConsentStore consent {account.defaults, account.business.time};
    QStringList arguments {QStringLiteral("QuorvaneMacApp")};
    QStringList hookCalls;
    int uploads = 0;
    int terminations = 0;
    // Another business server (the dev server) in place of the scripted one, when set.
    std::optional<MeetingNativeApi> otherApi;
    QString otherBase;
    // An account store of the view's own over the same defaults, when set, so that a test may
    // destroy it while a call of the view is out.
    std::unique_ptr<MeetingAccountStore> ownStore;
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<HomeViewController> home;
    // The hooks the view gets, when set; else ones recording each call in hookCalls.
    std::function<std::unique_ptr<HomePageHooks>()> makeHooks;

    void useServer(const QString &base)
    {
        otherBase = base;
        otherApi.emplace(account.business.services, base);
    }

    HttpFixture &server() { return account.business.server; }
    VirtualTime &time() { return account.business.time; }

    HomeViewController::Environment environment()
    {
        const HomeAccountServices services = account.services();
        return {{services.services, otherApi ? *otherApi : services.api, services.meetingApi,
                 ownStore ? *ownStore : services.account, services.reporter, services.contact, services.updater},
                otherApi ? otherBase : server().baseUrl(),
                arguments,
                account.defaults,
                consent,
                [this] { ++uploads; },
                {[this] { ++terminations; }, [](const QUrl &) { return true; }},
                [this] { ++terminations; }};
    }
    void signIn(const QString &name = QStringLiteral("演示"))
    {
        account.account.save(QStringLiteral("tok-1"), QStringLiteral("13800000001"), name);
    }
    // Builds the home view (its configuration request leaves at once) and, with `show`, its window.
    HomeViewController &open(bool show = true)
    {
        window = std::make_unique<QMainWindow>();
        home = std::make_unique<HomeViewController>(
            environment(), makeHooks ? makeHooks() : std::make_unique<RecordingHomeHooks>(hookCalls));
        window->setCentralWidget(home->view());
        window->resize(1120, 720);
        if (show) {
            window->show();
            waitUntil([&] { return window->isVisible(); });
        }
        return *home;
    }
    // Runs virtual time forward and lets the main thread take what fell due.
    void advance(std::chrono::milliseconds span)
    {
        time().advance(span);
        QApplication::processEvents();
    }
    void settle() { QApplication::processEvents(); }
    bool configResolved()
    {
        return waitUntil([&] { return home->configResolved(); });
    }
    MeetingLoginWindowController *gate() const { return home->account().entryLoginGate(); }
    int requestsTo(const QByteArray &path) const
    {
        int count = 0;
        for (const auto &request : account.business.server.requests())
            count += request.path == path;
        return count;
    }
    ~HomeHarness()
    {
        home.reset();
        window.reset();
    }
};

inline json::Json configReply(const json::Json &data)
{
    return {{"code", 0}, {"data", data}};
}

} // namespace qv::test
