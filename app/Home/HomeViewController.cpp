/*
 * Builds the home window's view tree, switches between its four pages and keeps layout, greeting
 * and schedule up to date. The constructor creates the widgets, then the toast, config and account
 * parts, and ends in viewDidLoad, which wires callbacks and starts loading. Showing the root view
 * leads through eventFilter to viewDidAppear, where the work that needs a window begins. Page
 * content and user actions go to hooks_, while login, config and network calls are forwarded to
 * account_, config_ and calls_. Callbacks given to widgets and the scheduler hold a QPointer and
 * do nothing once the controller is gone.
 */
#include "app/Home/HomeViewController.h"

#include "app/Account/AppUpdateCheck.h"
#include "app/Account/MeetingContactPrompt.h"
#include "app/Diagnostics/CrashReporter.h"
#include "app/Diagnostics/ErrorReporter.h"
#include "app/Diagnostics/PrivacyConsentStore.h"
#include "app/Home/HomeJoinBarView.h"
#include "app/Home/HomeRailView.h"
#include "app/Home/HomeRootView.h"
#include "app/Home/HomeSideColumnView.h"
#include "app/Home/HomeSideTexts.h"
#include "app/Home/HomeTileGridView.h"
#include "app/Home/HomeToastView.h"
#include "app/Home/ViewController/HomeAccountPart.h"
#include "app/Home/ViewController/HomeConfigPart.h"
#include "app/Home/ViewController/HomeToasts.h"
#include "app/Meeting/LinkLogText.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Shared/HomeKit/HomePassthroughLabel.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "platform/base/StandardStreams.h"
#include "platform/base/UserDefaults.h"
#include "sdk/KeyCenter.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QTextCharFormat>

namespace {

constexpr std::chrono::seconds kScheduleRefresh {60};

void systemLog(const QString &line)
{
    qv::writeStandardError(QStringLiteral("Quorvane: ") + line + QLatin1Char('\n'));
}

// The counterpart of pageOf. railSelected maps an item to a page and showPage maps it back for the
// highlight, so a new page needs a case in both, or the rail would mark the wrong item.
HomeRailItem railItemOf(HomeLayout::Page page)
{
    switch (page) {
    case HomeLayout::Page::home:
        return HomeRailItem::home;
    case HomeLayout::Page::meeting:
        return HomeRailItem::meeting;
    case HomeLayout::Page::replay:
        return HomeRailItem::replay;
    case HomeLayout::Page::todo:
        return HomeRailItem::todo;
    }
    return HomeRailItem::home;
}

HomeLayout::Page pageOf(HomeRailItem item)
{
    switch (item) {
    case HomeRailItem::home:
        return HomeLayout::Page::home;
    case HomeRailItem::meeting:
        return HomeLayout::Page::meeting;
    case HomeRailItem::replay:
        return HomeLayout::Page::replay;
    case HomeRailItem::todo:
        return HomeLayout::Page::todo;
    }
    return HomeLayout::Page::home;
}

QString colored(const QString &text, const QColor &color)
{
    // The greeting label shows rich text, so the text is escaped: a name with "<" would otherwise
    // be read as markup. Passing both values in one arg call also keeps a "%1" inside a name as it
    // is.
    return QStringLiteral("<span style=\"color:%1\">%2</span>").arg(color.name(), text.toHtmlEscaped());
}

} // namespace

HomeViewController::Environment HomeViewController::Environment::live()
{
    // The values are matched by position, so their order has to follow the fields of Environment.
    return {HomeAccountServices::live(),
            KeyCenter::BizServerURL(),
            QCoreApplication::arguments(),
            qv::UserDefaults::standard(),
            PrivacyConsentStore::shared(),
            [] {
                CrashReporter::shared().uploadPendingIfAllowed();
                ErrorReporter::shared().uploadPendingIfAllowed();
            },
            PrivacyConsentWindowController::Actions::live(),
            [] { QCoreApplication::exit(0); }};
}

// calls_ is built from environment_, which therefore has to be declared before it: members are
// initialised in declaration order. Null hooks are replaced by a plain HomePageHooks, so the code
// below calls hooks_ without a test.
HomeViewController::HomeViewController(Environment environment, std::unique_ptr<HomePageHooks> hooks)
    : environment_(std::move(environment))
    , hooks_(hooks ? std::move(hooks) : std::make_unique<HomePageHooks>())
    , calls_(environment_.account.services, environment_.bizBase, environment_.account.reporter)
{
    // loadView: the root view is the window's content; its layout passes place the panels.
    root_ = new HomeRootView;
    // Gives the first layout pass in viewDidLoad a real size, before a window sets one.
    root_->resize(1120, 720);
    root_->setAutoFillBackground(true);
    QPalette palette = root_->palette();
    palette.setColor(QPalette::Window, HomeTheme::shell);
    root_->setPalette(palette);
    // The root view can outlive the controller when a window has taken it over, hence the guard.
    root_->onLayout = [guard = QPointer(this)] {
        if (guard)
            guard->layoutPanels();
    };
    // Rail, main view and side column are children of the root. The join bar, status label and
    // pages belong to the main view, so their geometry counts from its top-left corner.
    rail_ = new HomeRailView(root_);
    mainView_ = new HomeFlippedView(root_);
    sideColumn_ = new HomeSideColumnView(root_);
    joinBar_ = new HomeJoinBarView(mainView_);
    statusLabel_ = new QLabel(mainView_);
    homePage_ = new HomeFlippedView(mainView_);
    meetingPage_ = new QWidget(mainView_);
    replayPage_ = new QWidget(mainView_);
    todoPage_ = new QWidget(mainView_);
    tileGrid_ = new HomeTileGridView(homePage_);
    greetLabel_ = new HomePassthroughLabel(QString(), homePage_);
    greetSubLabel_ = new HomePassthroughLabel(QString(), homePage_);
    // The parts receive the controller itself, so they come after the widgets and before
    // viewDidLoad, which already uses all three.
    toasts_ = std::make_unique<HomeToasts>(*this);
    config_ = std::make_unique<HomeConfigPart>(*this);
    account_ = std::make_unique<HomeAccountPart>(*this);
    root_->installEventFilter(this);
    viewDidLoad();
}

HomeViewController::~HomeViewController()
{
    // Pending timers are cancelled first. Then the parts go in the reverse order of their
    // creation, while the widgets still exist.
    if (scheduleRefreshTimer_)
        scheduleRefreshTimer_->cancel();
    if (autoJoinTimer_)
        autoJoinTimer_->cancel();
    account_.reset();
    config_.reset();
    toasts_.reset();
    // The view goes with the controller unless a window took it over.
    if (root_ && !root_->parent())
        delete root_;
}

void HomeViewController::viewDidLoad()
{
    // Everything below writes to widgets or relies on their callbacks, so the interface is built
    // first.
    buildUnifiedUI();
    armAutoJoin();
    hooks_->updateTodoSection(*this);
    refreshRailAccount();
    updateGreeting();
    hooks_->updateTodoSection(*this);
    // Set before the calls below, since both page visibility and panel layout read it.
    currentPage_ = Page::home;
    rail_->setSelected(HomeRailItem::home);
    applyPageVisibility();
    layoutPanels();
    // Observing and loading start once the page is built and laid out, so that results find their
    // widgets ready.
    account_->observeAccount();
    config_->fetchVideoConfig();
    account_->loadSignedInListsOnce();
    hooks_->resumeShareIfStored(*this);
}

void HomeViewController::buildUnifiedUI()
{
    QPointer<HomeViewController> guard(this);
    rail_->onSelect = [guard](HomeRailItem item) {
        if (guard)
            guard->railSelected(item);
    };
    rail_->onAvatar = [guard] {
        if (!guard)
            return;
        // The avatar opens the settings for a signed-in user and the login for others; the empty
        // argument means that nothing follows the login.
        if (guard->loggedIn())
            guard->hooks_->presentSettings(*guard);
        else
            guard->presentMeetingLogin({});
    };
    rail_->onSettings = [guard] {
        if (guard)
            guard->hooks_->presentSettings(*guard);
    };
    rail_->onContact = [guard] {
        if (guard)
            guard->environment_.account.contact.present(guard->homeWindow(), QStringLiteral("客服"), false, {});
    };
    joinBar_->onGo = [guard] {
        if (guard)
            guard->hooks_->onJoin(*guard);
    };
    joinBar_->onScan = [guard] {
        if (guard)
            guard->hooks_->onScanEntry(*guard);
    };
    joinBar_->onFocus = [guard] {
        if (guard)
            guard->hooks_->pasteClipboardLinkIfEmpty(*guard);
    };
    joinBar_->onTextChange = [guard] {
        if (guard)
            guard->joinBar_->refreshClear();
    };
    hooks_->buildSideColumn(*this);
    QFont statusFont = statusLabel_->font();
    statusFont.setPixelSize(13);
    statusLabel_->setFont(statusFont);
    statusLabel_->setTextFormat(Qt::PlainText);
    statusLabel_->setWordWrap(true);
    statusLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Also gives the join bar its normal border colour, which showStatus sets together with the
    // text.
    showStatus(QString(), false);
    // The pages stay hidden while they are filled; applyPageVisibility below then shows the
    // current one.
    for (QWidget *page : {homePage_, meetingPage_, replayPage_, todoPage_})
        page->hide();
    buildHomePage();
    hooks_->buildMeetingPage(*this);
    hooks_->buildReplayPage(*this);
    hooks_->buildTodoPage(*this);
    // Qt stacks newer siblings on top, so the toast view is raised after the pages have been
    // built.
    toasts_->view()->raise();
    applyPageVisibility();
    layoutPanels();
}

void HomeViewController::buildHomePage()
{
    // updateGreeting sets coloured spans, which need rich text.
    greetLabel_->setTextFormat(Qt::RichText);
    greetLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont subFont = greetSubLabel_->font();
    subFont.setPixelSize(14);
    greetSubLabel_->setFont(subFont);
    QPalette palette = greetSubLabel_->palette();
    palette.setColor(QPalette::WindowText, HomeTheme::mutedSoft);
    greetSubLabel_->setPalette(palette);
    greetSubLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPointer<HomeViewController> guard(this);
    tileGrid_->onAction = [guard](HomeTileAction action) {
        if (guard)
            guard->handleTile(action);
    };
    updateGreeting();
}

void HomeViewController::armAutoJoin()
{
    const QStringList &args = environment_.arguments;
    // Without "-autoJoin" nothing is read or scheduled, even if a link was given.
    if (!args.contains(QStringLiteral("-autoJoin")))
        return;
    systemLog(QStringLiteral("autoJoin armed, args=") + LinkLogText::printedList(args));
    const qsizetype at = args.indexOf(QStringLiteral("-link"));
    // The value after "-link" wins over the stored default. With "-link" as the last argument, at
    // + 1 equals the size and the default is tried instead. If neither exists, the join bar keeps
    // its text and the timer still fires.
    if (at >= 0 && at + 1 < args.size()) {
        joinBar_->setText(args.at(at + 1));
        systemLog(QStringLiteral("autoJoin 使用 -link ") + LinkLogText::redactLink(args.at(at + 1)));
    } else if (const auto link = environment_.defaults.string(QStringLiteral("link")); link && !link->isEmpty()) {
        joinBar_->setText(*link);
    }
    QPointer<HomeViewController> guard(this);
    // The handle is kept so that the destructor can cancel a join that hasn't fired yet.
    autoJoinTimer_ = environment_.account.services.scheduler.after(kAutoJoinDelay, qv::mainExecutor(), [guard] {
        if (!guard)
            return;
        systemLog(QStringLiteral("autoJoin firing"));
        guard->hooks_->onJoin(*guard);
    });
}

// Runs at each appearance, not once, so its steps must bear repetition: watchWindow replaces its
// watches and startScheduleAutoRefresh returns when a timer exists.
void HomeViewController::viewDidAppear()
{
    validateMeetingTokenIfNeeded();
    // The updater is told about the appearance after the config has resolved; before that a debug
    // line is all that happens here.
    if (configResolved())
        environment_.account.updater.homeDidAppear(homeWindow());
    else
        quorvaneDebugLog(QStringLiteral("app-update: 等 /api/v1/config 解析后再检测(避免政策重征期间先弹更新)"));
    watchWindow();
    startScheduleAutoRefresh();
    presentEntryLoginGateIfNeeded(false);
    scheduleGateConfigGraceIfNeeded();
}

void HomeViewController::watchWindow()
{
    // The window's activation stands for "became key"; the application's activation comes as a
    // state change. Each appearance replaces both watches.
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    watchedWindow_ = homeWindow();
    if (watchedWindow_)
        watchedWindow_->installEventFilter(this);
    // Without this, each appearance would add a connection: after three of them one activation
    // would refresh the schedule three times.
    disconnect(qApp, &QGuiApplication::applicationStateChanged, this, nullptr);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            scheduleRefreshIfVisible();
    });
}

bool HomeViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The event's type before the watched object: a dying widget's last events come when it is no
    // longer a HomeRootView, which reading root_ would take it for.
    // The view appears once its window is on screen; the check runs after the show completed.
    if (event->type() == QEvent::Show && watched == root_)
        qv::onMain(this, [this] {
            // The view may have been hidden again before this runs, so its state is tested anew.
            // homeWindow is null for a root view without a parent, which therefore doesn't count
            // as having appeared.
            if (root_ && root_->isVisible() && homeWindow())
                viewDidAppear();
        });
    // Coming back to the window offers the login gate again and refreshes the schedule without
    // waiting for the next tick.
    if (event->type() == QEvent::WindowActivate && watched == watchedWindow_)
        qv::onMain(this, [this] {
            presentEntryLoginGateIfNeeded(false);
            scheduleRefreshIfVisible();
        });
    // The filter just observes: the base version returns false, so the event goes on to its
    // widget.
    return QObject::eventFilter(watched, event);
}

void HomeViewController::startScheduleAutoRefresh()
{
    // A second appearance must not start a second chain of ticks.
    if (scheduleRefreshTimer_)
        return;
    // Each tick schedules the next; the handle always names the pending one.
    auto tick = std::make_shared<std::function<void()>>();
    // The function refers to itself through a weak pointer. A shared one would form a cycle, and
    // the function would never be freed.
    QPointer<HomeViewController> guard(this);
    *tick = [guard, weak = std::weak_ptr<std::function<void()>>(tick)] {
        if (!guard)
            return;
        // The next tick is scheduled whether or not this one refreshes, so the chain survives a
        // hidden window or a signed-out spell.
        guard->scheduleRefreshIfVisible();
        if (const auto next = weak.lock())
            guard->scheduleRefreshTimer_ =
                guard->environment_.account.services.scheduler.after(kScheduleRefresh, qv::mainExecutor(), *next);
    };
    // This member keeps the function alive. Without it the lock in the tick would fail and the
    // refresh would end after one round.
    scheduleTick_ = tick;
    scheduleRefreshTimer_ = environment_.account.services.scheduler.after(kScheduleRefresh, qv::mainExecutor(), *tick);
}

void HomeViewController::scheduleRefreshIfVisible()
{
    // Both conditions are tested at each call, as the timer and the activation events arrive
    // regardless of login or a minimised window.
    if (loggedIn() && windowOnScreen())
        hooks_->refreshSchedule(*this);
}

void HomeViewController::railSelected(HomeRailItem item)
{
    const Page page = pageOf(item);
    // The page is switched before its hook runs, so the hook finds it current and visible.
    // Choosing the page already shown loads its data again; the home page has nothing to load
    // here.
    showPage(page);
    switch (page) {
    case Page::meeting:
        hooks_->loadMeetingPortal(*this);
        break;
    case Page::replay:
        hooks_->refreshReplay(*this);
        break;
    case Page::todo:
        hooks_->refreshTodo(*this);
        break;
    case Page::home:
        break;
    }
}

void HomeViewController::showPage(Page page)
{
    // Set first, because visibility and layout read it. This method loads no data: railSelected
    // and handleTile call the matching refresh themselves.
    currentPage_ = page;
    rail_->setSelected(railItemOf(page));
    applyPageVisibility();
    layoutPanels();
}

void HomeViewController::handleTile(HomeTileAction action)
{
    switch (action) {
    case HomeTileAction::quickMeeting:
        hooks_->onQuickMeeting(*this);
        break;
    case HomeTileAction::bookMeeting:
        hooks_->onBookMeeting(*this);
        break;
    case HomeTileAction::replay:
        showPage(Page::replay);
        hooks_->refreshReplay(*this);
        break;
    case HomeTileAction::todo:
        showPage(Page::todo);
        hooks_->refreshTodo(*this);
        break;
    }
}

void HomeViewController::applyPageVisibility()
{
    homePage_->setVisible(currentPage_ == Page::home);
    meetingPage_->setVisible(currentPage_ == Page::meeting);
    replayPage_->setVisible(currentPage_ == Page::replay);
    todoPage_->setVisible(currentPage_ == Page::todo);
    // The join bar is a child of the main view, not of the home page, so hiding that page doesn't
    // hide it.
    joinBar_->setVisible(currentPage_ == Page::home);
}

QWidget *HomeViewController::page(Page page) const
{
    switch (page) {
    case Page::home:
        return homePage_;
    case Page::meeting:
        return meetingPage_;
    case Page::replay:
        return replayPage_;
    case Page::todo:
        return todoPage_;
    }
    return homePage_;
}

void HomeViewController::layoutPanels()
{
    const auto panels = HomeLayout::panels(root_->size(), currentPage_);
    // Without a layout for this size, the widgets keep the geometry they had.
    if (!panels)
        return;
    rail_->setGeometry(panels->rail.toRect());
    sideColumn_->setDateFontSize(panels->sideDateFontSize);
    mainView_->setGeometry(panels->main.toRect());
    sideColumn_->setGeometry(panels->side.toRect());
    sideColumn_->setTwoSection(panels->sideTwoSection);
    sideColumn_->update();
    // The outer panels are placed by now. A main view this small has no room for its content,
    // which keeps its last geometry.
    if (mainView_->width() <= 1 || mainView_->height() <= 1)
        return;
    joinBar_->setGeometry(panels->joinBar.toRect());
    statusLabel_->setGeometry(panels->status.toRect());
    // Hidden pages get the frame too, so a page has the right size as soon as it is shown.
    for (QWidget *page : {homePage_, meetingPage_, replayPage_, todoPage_})
        page->setGeometry(panels->page.toRect());
    joinBar_->applyCompact(panels->joinBarCompact);
    toasts_->layout();
    // The whole root size goes in as metrics, since the tile size classes are chosen by the window
    // and not by the main view.
    layoutHomePage({root_->width() * 1.0, root_->height() * 1.0}, panels->page);
}

void HomeViewController::layoutHomePage(HomeMetrics metrics, const QRectF &frame)
{
    // The tile side is computed from the metrics alone, because the grid has no final width yet.
    const HomeLayout::HomePage layout =
        HomeLayout::homePage(metrics, frame.size(), HomeTileGridView::mainTileSize(metrics));
    QFont font = greetLabel_->font();
    font.setPixelSize(int(layout.greetingFontSize));
    font.setWeight(QFont::DemiBold);
    greetLabel_->setFont(font);
    greetLabel_->setGeometry(layout.greeting.toRect());
    greetSubLabel_->setGeometry(layout.subLine.toRect());
    // Metrics go first: a change of geometry triggers the grid's own layout, which should already
    // use the new size class.
    tileGrid_->setMetrics(metrics);
    tileGrid_->setGeometry(layout.grid.toRect());
}

void HomeViewController::updateGreeting()
{
    MeetingAccountStore &account = environment_.account.account;
    const QString name = account.displayName().trimmed();
    // A name of spaces trims to nothing, and the phone number is shown in its place. If that is
    // blank too, or nobody is signed in, the greeting stands alone.
    const QString shown = name.isEmpty() ? account.phone().trimmed() : name;
    QFont font = greetLabel_->font();
    font.setPixelSize(int(HomeLayout::greetingFontSize(root_->width())));
    font.setWeight(QFont::DemiBold);
    greetLabel_->setFont(font);
    QString greeting = colored(QStringLiteral("下午好"), HomeTheme::ink);
    if (loggedIn() && !shown.isEmpty())
        greeting += colored(QStringLiteral("，"), HomeTheme::ink) + colored(shown, HomeTheme::brandDeep);
    greetLabel_->setText(greeting);
    // The time comes from the injected clock in milliseconds and is converted to local time before
    // month, day and weekday are read.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(environment_.account.services.clock.nowMs()).toLocalTime();
    QString sub = HomeSideTexts::monthDay(now) + QLatin1Char(' ') + HomeSideTexts::weekday(now);
    // Until the schedule has loaded, the line ends with the weekday, so that an unknown count
    // isn't shown as a free day. A loaded count of 3 adds " · 今天 3 场会议", and 0 adds the text for
    // no plans.
    if (sideScheduleLoaded_)
        sub += sideTodayCount_ > 0 ? QStringLiteral(" · 今天 %1 场会议").arg(sideTodayCount_)
                                   : QStringLiteral(" · 今天没有安排");
    greetSubLabel_->setText(sub);
    // Sent at each call, even when the text stays the same.
    emit greetingChanged();
}

void HomeViewController::setScheduleSummary(bool loaded, int todayCount)
{
    // Stores the values without touching the label; they show at the next updateGreeting.
    sideScheduleLoaded_ = loaded;
    sideTodayCount_ = todayCount;
}

void HomeViewController::showHomeToast(const QString &text)
{
    toasts_->show(text);
}

void HomeViewController::showStatus(const QString &text, bool error)
{
    statusLabel_->setText(text);
    QPalette palette = statusLabel_->palette();
    // The error colour goes to both the text and the join bar's border, so a call with an empty
    // text and false clears both.
    palette.setColor(QPalette::WindowText, error ? HomeTheme::dangerRed : HomeTheme::mutedSoft);
    statusLabel_->setPalette(palette);
    joinBar_->setBorderColor(error ? HomeTheme::dangerRed : HomeTheme::lineStrong);
}

void HomeViewController::postJSON(const QString &path, const qv::json::Json &body, const QString &token,
                                  HomeBusinessCalls::Completion completion) const
{
    calls_.postJSON(path, body, token, std::move(completion));
}

void HomeViewController::getJSON(const QString &path, HomeBusinessCalls::Completion completion) const
{
    calls_.getJSON(path, std::move(completion));
}

bool HomeViewController::loggedIn() const
{
    // Signed in means that a token is stored. This says nothing about its validity, which
    // validateMeetingTokenIfNeeded leaves to the account part.
    return !environment_.account.account.token().isEmpty();
}

void HomeViewController::refreshRailAccount()
{
    MeetingAccountStore &account = environment_.account.account;
    rail_->updateAccount(account.displayName(), account.phone(), loggedIn());
}

bool HomeViewController::forcedUpdatePending() const
{
    return environment_.account.updater.forcedUpdatePending();
}

QWidget *HomeViewController::homeWindow() const
{
    // A root view without a parent would return itself from window(), so the parent is tested
    // first. Null thus means that no window holds the view yet.
    return root_ && root_->parentWidget() ? root_->window() : nullptr;
}

bool HomeViewController::windowOnScreen() const
{
    QWidget *window = homeWindow();
    // Qt still reports a minimised window as visible, hence the separate test.
    return window && window->isVisible() && !window->isMinimized();
}

void HomeViewController::presentEntryLoginGateIfNeeded(bool allowBeforeConfig)
{
    // The calls from viewDidAppear and window activation pass false for allowBeforeConfig.
    account_->presentEntryLoginGateIfNeeded(allowBeforeConfig);
}

void HomeViewController::scheduleGateConfigGraceIfNeeded()
{
    account_->scheduleGateConfigGraceIfNeeded();
}

void HomeViewController::validateMeetingTokenIfNeeded()
{
    account_->validateMeetingTokenIfNeeded();
}

void HomeViewController::dismissEntryLoginGateForSystemSheet()
{
    account_->dismissEntryLoginGateForSystemSheet();
}

void HomeViewController::presentMeetingLogin(std::function<void()> then, std::function<void()> declined)
{
    // Both callbacks are moved on to the account part; nothing of them is kept here.
    account_->presentMeetingLogin(std::move(then), std::move(declined));
}

void HomeViewController::addPendingLoginAction(std::function<void()> action)
{
    account_->addPendingLoginAction(std::move(action));
}

void HomeViewController::runPendingLoginActions()
{
    account_->runPendingLoginActions();
}

void HomeViewController::loadSignedInListsOnce()
{
    account_->loadSignedInListsOnce();
}

const HomeViewController::ClientVideoConfig &HomeViewController::videoConfig() const
{
    // The reference points into the config part, so it must not be used after the controller's
    // destructor has released that part.
    return config_->videoConfig();
}

bool HomeViewController::configResolved() const
{
    // viewDidAppear asks this before it lets the updater act.
    return config_->configResolved();
}

const QString &HomeViewController::policyVersion() const
{
    return config_->policyVersion();
}
