/*
 * Turns a surface name from the arguments into one PNG, without showing anything on screen.
 * runIfRequested() finds the name and size, and one of three builders creates the player, the list
 * or the home page from the sample data, brings it into the wanted state and passes it to
 * render(). No event loop runs in between, so posted events and layouts are flushed by hand after
 * each change of state. The player's assertions are only logged; the returned value speaks of the
 * picture alone.
 */
#include "app/Home/HomeJoinBarView.h"
#include "app/Home/HomePages.h"
#include "app/Home/HomeViewController.h"
#include "app/Home/ViewController/HomeListParts.h"
#include "app/Home/ViewController/HomeReplayPart.h"
#include "app/Home/ViewController/HomeShots.h"
#include "app/Home/ViewController/HomeTodoPart.h"
#include "app/LaunchFlags.h"
#include "app/Replay/ReplayListEntry.h"
#include "app/Replay/ReplayListView.h"
#include "app/Replay/ReplayPlayerEngine.h"
#include "app/Replay/Views/ReplayPlayerView.h"
#include "app/Replay/Views/ReplaySidePanel.h"
#include "app/Replay/Views/ReplayStageView.h"
#include "app/Shared/Snapshot/SelfCheckTally.h"
#include "app/Shared/Snapshot/UiShotCapture.h"
#include "app/Snapshot/ReplaySelfCheck.h"

#include <QCoreApplication>
#include <QLayout>
#include <QPalette>

#include <memory>

namespace ReplaySelfCheck {

namespace {

const QString kPlayerTitle = QStringLiteral("三年级数学 · 一对一");
const QString kPlayerSubtitle = QStringLiteral("参会者 · 2026-10-07 10:12 · 时长 30:30");
const QStringList kTabTitles {QStringLiteral("会议纪要"), QStringLiteral("时间轴"), QStringLiteral("逐字稿"),
                              QStringLiteral("课程信息")};
// Only labels the log line: a width of 820 is reported as narrow, 860 is not.
constexpr int kNarrowBelow = 860;

void log(const QString &line)
{
    UiShotCapture::log(QStringLiteral("Quorvane: ") + line);
}

// Delivers the waiting events first, since they may add or resize children, and then activates the
// layout at once instead of at the next turn of an event loop.
void layOut(QWidget &view)
{
    QCoreApplication::sendPostedEvents();
    if (QLayout *layout = view.layout())
        layout->activate();
    view.updateGeometry();
}

// Shown only to Qt, never on screen: resizes reach the views at once, as they would in a window.
void showOffScreen(QWidget &view, QSize size)
{
    // Has to be set before show(), otherwise the window would appear on screen.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(size);
    view.show();
}

QSize shotSize(const QString &name, const LaunchFlags &flags)
{
    double width = 1320, height = 860;
    if (name == u"replay-player-narrow") {
        width = 820;
        height = 980;
    } else if (name.startsWith(u"replay-home")) {
        width = 1120;
        height = 720;
    }
    // Each number replaces its side independently: a width of 1000 with no height gives 1000x860
    // for the plain player. Fractions are cut off.
    width = flags.numberAfter(QStringLiteral("-uiShot"), 1).value_or(width);
    height = flags.numberAfter(QStringLiteral("-uiShot"), 2).value_or(height);
    return QSize(int(width), int(height));
}

// The player's assertions: tab order, default tab, the stage's layout and the focus mode.
void assertPlayer(const QString &name, ReplayPlayerView &player, int width)
{
    ReplaySidePanel &panel = *player.sidePanel();
    const QStringList titles = panel.tabTitles();
    // The tab's enum value serves as an index into the titles; value() gives an empty text when it
    // is out of range.
    const QString selected = titles.value(int(panel.selectedTab()));
    // A wrong order is reported alone, without looking at the selected tab. The default tab is
    // asserted only for the two surfaces named below; for the others the passing line just prints
    // which tab is selected.
    if (titles != kTabTitles) {
        log(QStringLiteral("uiShot 断言失败 replay-player 页签顺序=") + quotedList(titles));
    } else if ((name == u"replay-player" || name == u"replay-player-narrow") &&
               panel.selectedTab() != ReplayPanelTab::minutes) {
        log(QStringLiteral("uiShot 断言失败 replay-player 默认页签=") + selected);
    } else {
        log(QStringLiteral("uiShot 断言通过 replay-player tabs=") + titles.join(QLatin1Char('/')) +
            QStringLiteral(" 默认=") + selected + QStringLiteral(" 窄窗口=") +
            QLatin1String(width < kNarrowBelow ? "true" : "false"));
    }
    const QStringList issues = player.stage()->uiShotIssues();
    log(issues.isEmpty() ? QStringLiteral("uiShot 断言通过 replay-player 浮窗都在舞台内 / 投屏铺满舞台")
                         : QStringLiteral("uiShot 断言失败 replay-player ") + issues.join(QStringLiteral(" | ")));
    if (name == u"replay-player-focus") {
        // isHidden() tells whether the panel itself was hidden, whereas isVisible() would also
        // depend on its parents.
        const bool collapsed = player.isFocusMode() && panel.isHidden();
        log((collapsed ? QStringLiteral("uiShot 断言通过") : QStringLiteral("uiShot 断言失败")) +
            QStringLiteral(" replay-player-focus 侧栏已收起=") + QLatin1String(collapsed ? "true" : "false"));
    }
}

// Draws `surface` into a window-coloured container of `size`, never on screen, and writes the PNG.
bool render(QWidget &surface, const QString &path, const QString &tag, QSize size)
{
    // Lives on the stack and becomes the surface's parent for a while. A QWidget deletes its
    // children, so the surface, which belongs to the caller, must be handed back before every
    // return.
    QWidget container;
    container.setAttribute(Qt::WA_DontShowOnScreen);
    container.setAutoFillBackground(true);
    container.setBackgroundRole(QPalette::Window);
    container.resize(size);
    QWidget *oldParent = surface.parentWidget();
    surface.setParent(&container);
    surface.setGeometry(QRect(QPoint(), size));
    auto *fill = new QVBoxLayout(&container);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(&surface);
    // setParent() hides a widget, so it has to be shown again.
    surface.show();
    // Shown only to Qt: layouts, scroll areas and queued updates settle as in a window.
    container.show();
    // Sent once for what the reparenting and showing posted, and again after the layout for what
    // the layout itself posted.
    QCoreApplication::sendPostedEvents();
    layOut(container);
    QCoreApplication::sendPostedEvents();
    const auto handBack = [&] {
        fill->removeWidget(&surface);
        surface.setParent(oldParent);
    };
    // The bitmap is the container's requested size, which its layout's minimum must not hide.
    const std::optional<QImage> bitmap = size.isEmpty() ? std::nullopt : UiShotCapture::bitmapFor(container);
    // Only tests that a bitmap of this size can be made; the picture comes from
    // UiShotCapture::render() below. A zero or negative side, which the arguments can ask for,
    // ends here too.
    if (!bitmap) {
        handBack();
        log(QStringLiteral("uiShot 无法创建位图(") + tag + QLatin1Char(')'));
        return false;
    }
    const std::optional<QImage> image = UiShotCapture::render(container);
    handBack();
    const std::optional<QByteArray> png = image ? UiShotCapture::encodePng(*image) : std::nullopt;
    if (!png) {
        log(QStringLiteral("uiShot PNG 编码失败(") + tag + QLatin1Char(')'));
        return false;
    }
    // A value here is the error text; an empty optional means the file was written.
    if (const auto error = UiShotCapture::writeFile(path, *png)) {
        log(QStringLiteral("uiShot 写文件失败(") + tag + QStringLiteral(") ") + *error);
        return false;
    }
    // The appearance is read from the window colour: a lightness below 128 counts as dark.
    const bool dark = container.palette().color(QPalette::Window).lightness() < 128;
    log(QStringLiteral("uiShot saved ") + path + QLatin1Char(' ') + tag +
        QStringLiteral(" %1x%2 appearance=").arg(size.width()).arg(size.height()) +
        QLatin1String(dark ? "dark" : "light"));
    return true;
}

bool playerShot(const QString &name, const QString &path, QSize size)
{
    const bool degrade = name == u"replay-player-degrade";
    // The last argument is the preview flag, true here and false in the smoke run, which wants
    // real players.
    ReplayPlayerView player(ReplayEngineServices::live(), degrade ? previewPayloadNoTimeline() : previewPayload(),
                            kPlayerTitle, kPlayerSubtitle, QStringLiteral("participant"), true);
    showOffScreen(player, size);
    layOut(player);
    const auto showTab = [&](ReplayPanelTab tab) {
        player.sidePanel()->show(tab);
        layOut(player);
    };
    // The degraded player opens the timeline tab as well, the place where its missing timeline
    // shows.
    if (name == u"replay-player-timeline" || degrade)
        showTab(ReplayPanelTab::timeline);
    else if (name == u"replay-player-transcript")
        showTab(ReplayPanelTab::transcript);
    else if (name == u"replay-player-info")
        showTab(ReplayPanelTab::info);
    else if (name == u"replay-player-focus") {
        player.setFocus(true);
        layOut(player);
    } else if (name == u"replay-player-jump") {
        player.uiShotSeek(0);
        layOut(player);
    }
    // Asserted after the state is set and before render() moves the player into another parent.
    assertPlayer(name, player, size.width());
    layOut(player);
    const bool written = render(player, path, name, size);
    // Called whether or not the picture was written, and before the player goes out of scope.
    player.dispose();
    return written;
}

bool listShot(const QString &path, QSize size)
{
    ReplayListView list(ReplayListView::Style::cards);
    showOffScreen(list, size);
    std::vector<ReplayListEntry> entries;
    // The items are moved out of the temporary vector, which lives until the loop ends.
    for (ReplayItem &item : previewItems())
        entries.push_back({std::move(item)});
    const ReplayIdentity identity = previewIdentity();
    list.renderMerged(entries, QString(), QString(), false,
                      QStringLiteral("用户 ") + identity.name + QStringLiteral("(st199) · 参会者"), std::nullopt);
    layOut(list);
    return render(list, path, QStringLiteral("replay-list"), size);
}

bool homeShot(const QString &name, const QString &path, QSize size)
{
    auto owned = std::make_unique<HomePages>();
    // Taken before the ownership moves into the controller; the object itself stays where it is,
    // so the reference remains usable while the controller holds it.
    HomePages &pages = *owned;
    HomeViewController home(HomeViewController::Environment::live(), std::move(owned));
    QWidget &view = *home.view();
    showOffScreen(view, size);
    if (name == u"replay-home") {
        pages.replays(home).prepareReplayTabForShot(previewItems(), previewIdentity(), previewMeetingReplays());
    } else if (name == u"replay-home-error") {
        // The list is prepared first and the error put on afterwards, so the page has both.
        // Without meeting replays the cover cache is not filled either.
        pages.replays(home).prepareReplayTabForShot(previewItems(), previewIdentity(), std::nullopt);
        pages.replays(home).prepareReplayErrorForShot(QStringLiteral("回放服务暂时不可用(网络超时),请稍后重试"));
    } else if (name == u"replay-home-empty") {
        pages.replays(home).prepareReplayEmptyForShot();
    } else if (name == u"replay-home-todo") {
        pages.lists(home).todo->prepareTodoTabForShot();
    } else if (name == u"home-todo-toast") {
        pages.lists(home).todo->prepareToastForShot(
            QStringLiteral("课程尚未开始,约定时间为 2026-11-14 22:25,可提前 15 分钟进入,稍后再来吧。"));
    } else {
        // Reached by both "home-unified" names; the filled one also gets a text in the join bar,
        // after which the panels are laid out again.
        HomeShots::prepareHomeForShot(home, true);
        if (name == u"home-unified-filled") {
            home.joinBar()->setText(QStringLiteral("qVmKtRbZ"));
            home.layoutPanels();
        }
    }
    // The size is set again after the preparation, so that the full layout that follows runs at
    // the picture's size.
    view.resize(size);
    HomeShots::layOutFully(home);
    return render(view, path, name, size);
}

} // namespace

const QStringList &surfaceNames()
{
    // A name added here also needs its branch: one starting with "replay-player" would be drawn as
    // the plain player, and an unknown other one as the plain home page.
    static const QStringList names {
        QStringLiteral("replay-player"),
        QStringLiteral("replay-player-narrow"),
        QStringLiteral("replay-player-timeline"),
        QStringLiteral("replay-player-transcript"),
        QStringLiteral("replay-player-info"),
        QStringLiteral("replay-player-focus"),
        QStringLiteral("replay-player-degrade"),
        QStringLiteral("replay-player-jump"),
        QStringLiteral("replay-list"),
        QStringLiteral("replay-home"),
        QStringLiteral("replay-home-todo"),
        QStringLiteral("replay-home-error"),
        QStringLiteral("replay-home-empty"),
        QStringLiteral("home-todo-toast"),
        QStringLiteral("home-unified"),
        QStringLiteral("home-unified-filled"),
    };
    return names;
}

std::optional<bool> runIfRequested(const QString &path, const LaunchFlags &flags)
{
    for (const QString &name : surfaceNames()) {
        if (!flags.contains(name))
            continue;
        const QSize size = shotSize(name, flags);
        // The prefix takes the eight player surfaces and the exact name the list; the remaining
        // seven belong to the home page.
        if (name.startsWith(u"replay-player"))
            return playerShot(name, path, size);
        if (name == u"replay-list")
            return listShot(path, size);
        return homeShot(name, path, size);
    }
    // Distinct from false, which means that a surface was asked for but its picture failed.
    return std::nullopt;
}

} // namespace ReplaySelfCheck
