#pragma once

#include "app/Account/HomeAccountServices.h"
#include "app/Account/PrivacyConsentWindowController.h"
#include "app/Home/HomeBusinessCalls.h"
#include "app/Home/HomeLayout.h"
#include "app/Home/HomePageHooks.h"
#include "app/Home/HomeRailItem.h"
#include "app/Home/HomeRootView.h"
#include "sdk/QuorvaneTypes.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class HomeAccountPart;
class HomeConfigPart;
class HomeJoinBarView;
class HomePassthroughLabel;
class HomeRailView;
class HomeSideColumnView;
class HomeTileGridView;
class HomeToasts;
class PrivacyConsentStore;
class QLabel;
class QWidget;
namespace qv {
class UserDefaults;
}

// The content controller of the home window: it builds the view tree, lays it out for every size,
// switches the pages, and runs the start-up and appearance sequences. It coordinates its parts
// (toast, configuration and re-consent, account and login gate, business calls); the pages'
// contents are reached through the hooks. Main thread only.
class HomeViewController final : public QObject {
    Q_OBJECT
public:
    using Page = HomeLayout::Page;

    // The recording and interactive-stream profiles the next classroom is created with.
    struct ClientVideoConfig {
        Quorvane::VideoProfile recordProfile {960, 720, 15};
        Quorvane::VideoProfile interactiveStreamProfile {960, 720, 15};
        bool operator==(const ClientVideoConfig &) const = default;
    };

    struct Environment {
        HomeAccountServices account;
        QString bizBase;
        QStringList arguments;
        qv::UserDefaults &defaults;
        PrivacyConsentStore &consent;
        // The crash, then the error reports waiting for consent.
        std::function<void()> uploadPendingReports;
        PrivacyConsentWindowController::Actions consentActions;
        // The application's normal termination path.
        std::function<void()> terminate;
        static Environment live();
    };

    explicit HomeViewController(Environment environment, std::unique_ptr<HomePageHooks> hooks = nullptr);
    ~HomeViewController() override;

    // The root view; the window that shows it calls viewDidAppear each time it is shown.
    HomeRootView *view() const { return root_.data(); }
    void viewDidAppear();

    // Layout and pages.
    void layoutPanels();
    void applyPageVisibility();
    void showPage(Page page);
    Page currentPage() const { return currentPage_; }
    void handleTile(HomeTileAction action);
    void updateGreeting();
    // The schedule's share of the greeting's sub-line, set by the side column's rebuild.
    void setScheduleSummary(bool loaded, int todayCount);
    void showHomeToast(const QString &text);
    void showStatus(const QString &text, bool error);

    // Business calls.
    const HomeBusinessCalls &calls() const { return calls_; }
    void postJSON(const QString &path, const qv::json::Json &body, const QString &token,
                  HomeBusinessCalls::Completion completion) const;
    void getJSON(const QString &path, HomeBusinessCalls::Completion completion) const;

    // Account and gate (HomeAccountPart).
    bool loggedIn() const;
    void presentEntryLoginGateIfNeeded(bool allowBeforeConfig);
    void scheduleGateConfigGraceIfNeeded();
    void validateMeetingTokenIfNeeded();
    void dismissEntryLoginGateForSystemSheet();
    void presentMeetingLogin(std::function<void()> then, std::function<void()> declined = {});
    void addPendingLoginAction(std::function<void()> action);
    void runPendingLoginActions();
    bool forcedUpdatePending() const;
    // Loads the signed-in lists once since the last logout.
    void loadSignedInListsOnce();
    void refreshRailAccount();

    // Configuration (HomeConfigPart).
    const ClientVideoConfig &videoConfig() const;
    bool configResolved() const;
    const QString &policyVersion() const;

    // Parts and views.
    HomeToasts &toasts() const { return *toasts_; }
    HomeConfigPart &config() const { return *config_; }
    HomeAccountPart &account() const { return *account_; }
    HomePageHooks &hooks() const { return *hooks_; }
    const Environment &environment() const { return environment_; }
    HomeRailView *rail() const { return rail_; }
    QWidget *mainView() const { return mainView_; }
    HomeSideColumnView *sideColumn() const { return sideColumn_; }
    HomeJoinBarView *joinBar() const { return joinBar_; }
    QLabel *statusLabel() const { return statusLabel_; }
    QWidget *page(Page page) const;
    HomeTileGridView *tileGrid() const { return tileGrid_; }
    HomePassthroughLabel *greetLabel() const { return greetLabel_; }
    HomePassthroughLabel *greetSubLabel() const { return greetSubLabel_; }
    // The top-level window of the view; none before it is put in one.
    QWidget *homeWindow() const;
    // Visible and not minimised.
    bool windowOnScreen() const;

    // How long after start-up the automation join ("-autoJoin") fires.
    static constexpr std::chrono::milliseconds kAutoJoinDelay {600};

signals:
    void greetingChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void viewDidLoad();
    void buildUnifiedUI();
    void buildHomePage();
    void armAutoJoin();
    void railSelected(HomeRailItem item);
    void layoutHomePage(HomeMetrics metrics, const QRectF &frame);
    void startScheduleAutoRefresh();
    void scheduleRefreshIfVisible();
    void watchWindow();

    Environment environment_;
    std::unique_ptr<HomePageHooks> hooks_;
    HomeBusinessCalls calls_;

    QPointer<HomeRootView> root_;
    HomeRailView *rail_ = nullptr;
    QWidget *mainView_ = nullptr;
    HomeSideColumnView *sideColumn_ = nullptr;
    HomeJoinBarView *joinBar_ = nullptr;
    QLabel *statusLabel_ = nullptr;
    QWidget *homePage_ = nullptr;
    QWidget *meetingPage_ = nullptr;
    QWidget *replayPage_ = nullptr;
    QWidget *todoPage_ = nullptr;
    HomeTileGridView *tileGrid_ = nullptr;
    HomePassthroughLabel *greetLabel_ = nullptr;
    HomePassthroughLabel *greetSubLabel_ = nullptr;
    Page currentPage_ = Page::home;
    bool sideScheduleLoaded_ = false;
    int sideTodayCount_ = 0;

    QPointer<QWidget> watchedWindow_;
    qv::TimerHandle scheduleRefreshTimer_;
    std::shared_ptr<std::function<void()>> scheduleTick_;
    qv::TimerHandle autoJoinTimer_;

    std::unique_ptr<HomeToasts> toasts_;
    std::unique_ptr<HomeConfigPart> config_;
    std::unique_ptr<HomeAccountPart> account_;
};
