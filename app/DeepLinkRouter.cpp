/*
 * Turns each opened URL into one of three actions: a replay opened in the browser, a meeting or
 * class opened in the home view or a window of its own, or a short code handed to the home view.
 * route() picks the kind, and a route method per kind checks the state of the launch, the window
 * and the class before acting. Links that come too early wait in three lists that completeLaunch()
 * drains. Replays and meeting numbers wait for launchCompleted_, short codes only for the home
 * window. The meeting and short-code paths go through homeForIncomingDeepLink(), which can swap
 * the home content as a side effect.
 */
#include "app/DeepLinkRouter.h"

#include "app/Diagnostics/PrivacyConsentStore.h"
#include "app/Home/HomeMeetingName.h"
#include "app/Home/HomeRoutes.h"
#include "app/Home/HomeShortCode.h"
#include "app/Home/HomeWindow.h"
#include "app/Meeting/LinkLogText.h"
#include "app/Meeting/MeetingLink.h"
#include "app/Meeting/MeetingReplayLink.h"
#include "app/Shared/WindowPlacement.h"
#include "platform/base/DebugLog.h"
#include "platform/base/HttpClient.h"
#include "platform/base/TransportSecurity.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

// Shared by the meeting and short-code paths, which refuse a link while a class is live; a replay
// opens in the browser instead.
const QString kLiveClassToast = QStringLiteral("正在上课中,已忽略这条链接(请先结束当前课堂)");

// Logs whether a token is present, not its value, and passes the URL through redactLink().
QString replayLine(const QString &prefix, const MeetingReplayLink::Parsed &link)
{
    return prefix + QStringLiteral("no=") + link.roomNo + QStringLiteral(" classroom=") +
           QLatin1String(link.hasToken ? "true" : "false") + QStringLiteral(" url=") +
           LinkLogText::redactLink(link.url);
}

} // namespace

// Environment holds references to the routes, the consent store and the HTTP client, so all three
// must outlive the router.
DeepLinkRouter::DeepLinkRouter(Environment environment, QObject *parent)
    : QObject(parent)
    , environment_(std::move(environment))
{}

void DeepLinkRouter::openUrls(const QStringList &urls)
{
    quorvaneDebugLog(QStringLiteral("application(open:) urls=") + LinkLogText::printedList(urls));
    for (const QString &raw : urls)
        route(raw);
    // Runs once per batch, even when no URL was recognised.
    raiseHomeWindow();
}

void DeepLinkRouter::route(const QString &raw)
{
    // The first parser that accepts the text wins, so a text that fits two kinds goes to the
    // earlier one.
    if (const auto replay = MeetingReplayLink::parse(raw, environment_.meetingWebUrl))
        return routeReplay(*replay, raw);
    if (const auto meeting = MeetingLink::parse(raw, environment_.meetingWebUrl))
        return routeMeeting(meeting->meetingNo);
    // A replay-shaped link that did not parse is never taken for a short code.
    if (MeetingReplayLink::isReplayShaped(raw))
        return;
    if (const auto code = shortCode(raw))
        routeShortCode(*code);
}

void DeepLinkRouter::routeReplay(const MeetingReplayLink::Parsed &link, const QString &raw)
{
    if (!launchCompleted_) {
        // The raw text is kept, not the parsed link; completeLaunch() parses it again.
        pendingReplayURLs_ << raw;
        return;
    }
    // Without a home window there is nowhere to show the login gate, so the replay opens even when
    // nobody is logged in.
    if (environment_.loggedIn() || !environment_.homeWindow())
        return openReplayLink(link, raw);
    switch (environment_.home.content()) {
    case HomeRoutes::Content::home:
        break;
    case HomeRoutes::Content::liveClass:
        // The class stays; the replay opens beside it in the browser.
        return openReplayLink(link, raw);
    // Leaves the ended class first, then queues exactly as from the home view.
    case HomeRoutes::Content::endedClass:
    case HomeRoutes::Content::other:
        homeForIncomingDeepLink();
        break;
    }
    queueReplayUntilLogin(link, raw, QStringLiteral("replay deep link queued until login: no="));
}

void DeepLinkRouter::queueReplayUntilLogin(const MeetingReplayLink::Parsed &link, const QString &raw,
                                           const QString &logPrefix)
{
    quorvaneDebugLog(logPrefix + link.roomNo);
    // The action is held by HomeRoutes and may outlive this router, hence the QPointer; link and
    // raw are copied because the parameters are references. It calls openReplayLink() directly, so
    // the login and launch checks are not repeated.
    environment_.home.addPendingLoginAction([router = QPointer(this), link, raw] {
        if (router)
            router->openReplayLink(link, raw);
    });
    environment_.home.presentEntryLoginGateIfNeeded(false);
    environment_.home.scheduleGateConfigGraceIfNeeded();
}

void DeepLinkRouter::routeMeeting(const QString &meetingNo)
{
    if (!launchCompleted_) {
        pendingMeetingNos_ << meetingNo;
        return;
    }
    const auto content = environment_.home.content();
    const bool classroomShown = content == HomeRoutes::Content::liveClass || content == HomeRoutes::Content::endedClass;
    // The order of the tests matters, because the last one acts: it replaces an ended class with a
    // home view and answers true, so the link goes on below. Only a live class, which answers
    // false, ends in the toast.
    if (environment_.homeWindow() && classroomShown && !homeForIncomingDeepLink()) {
        environment_.home.showClassroomToast(kLiveClassToast);
        quorvaneDebugLog(QStringLiteral("meeting deep link ignored during classroom: ") + meetingNo);
        return;
    }
    // Checked after the classroom test, so an ended class has already given way to the home view
    // when a forced update blocks the link.
    if (environment_.home.forcedUpdatePending()) {
        quorvaneDebugLog(QStringLiteral("meeting deep link blocked by force update: ") + meetingNo);
        return;
    }
    openMeeting(meetingNo);
    quorvaneDebugLog(QStringLiteral("meeting/class deep link opened: ") + meetingNo);
}

void DeepLinkRouter::openMeeting(const QString &meetingNo)
{
    // The separate window serves the case where no home view can take the link, such as a launch
    // without a home window.
    if (homeForIncomingDeepLink())
        environment_.home.openMeetingOrClass(meetingNo);
    else
        environment_.home.openMeetingWindow(meetingNo, quorvaneDefaultMeetingName());
}

void DeepLinkRouter::routeShortCode(const QString &code)
{
    // Tests the window, not launchCompleted_: a code that arrives after the window exists but
    // before completeLaunch() is handled at once.
    if (!environment_.homeWindow()) {
        pendingShortCodes_ << code;
        return;
    }
    // Sent before the class check, so a code that a live class turns away is still reported. A
    // queued code returned above and is reported when completeLaunch() drains it.
    reportLandingOpen(code);
    if (!homeForIncomingDeepLink()) {
        environment_.home.showClassroomToast(kLiveClassToast);
        quorvaneDebugLog(QStringLiteral("deep link ignored during classroom: ") + code);
        return;
    }
    // After the current delivery, so the home view sees the link once this one has finished.
    QTimer::singleShot(0, this, [this, code] { environment_.home.handleShortCode(code); });
}

bool DeepLinkRouter::homeForIncomingDeepLink()
{
    QWidget *window = environment_.homeWindow();
    if (!window)
        return false;
    // Must be read before the call below, which changes the content. A window that already shows
    // home keeps its present size.
    const bool replacing = environment_.home.content() != HomeRoutes::Content::home;
    if (!environment_.home.homeForIncomingDeepLink())
        return false;
    if (replacing)
        quorvaneRestoreHomeWindowSize(window);
    return true;
}

void DeepLinkRouter::raiseHomeWindow()
{
    QWidget *window = environment_.homeWindow();
    if (!window || environment_.home.hostIsSharingScreen())
        return;
    quorvaneBringWindowFront(window);
}

void DeepLinkRouter::completeLaunch()
{
    // Taking the list out before the loop leaves the member empty, so the loop does not walk a
    // list that handling a code could change.
    const QStringList codes = std::exchange(pendingShortCodes_, {});
    for (const QString &code : codes) {
        reportLandingOpen(code);
        // Tested again for each code, since handling one may leave the home view; the codes after
        // it are then reported but not opened.
        if (environment_.home.content() == HomeRoutes::Content::home)
            environment_.home.handleShortCode(code);
    }

    // Set before the numbers are drained, so a link that arrives while one is being opened is
    // routed directly instead of joining a list that has already been emptied.
    launchCompleted_ = true;

    const QStringList numbers = std::exchange(pendingMeetingNos_, {});
    for (const QString &meetingNo : numbers) {
        // A forced update drops this number and every later one.
        if (environment_.home.forcedUpdatePending())
            break;
        quorvaneDebugLog(QStringLiteral("meeting deep link opened (cold): ") + meetingNo);
        openMeeting(meetingNo);
    }

    const QStringList replays = std::exchange(pendingReplayURLs_, {});
    for (const QString &raw : replays) {
        const auto link = MeetingReplayLink::parse(raw, environment_.meetingWebUrl);
        if (!link)
            continue;
        // Only a visible home view queues the replay for login here. With other content, such as a
        // meeting opened by the loop above, it goes straight to the browser.
        if (!environment_.loggedIn() && environment_.home.content() == HomeRoutes::Content::home) {
            queueReplayUntilLogin(*link, raw, QStringLiteral("replay deep link queued until login (cold): no="));
            continue;
        }
        quorvaneDebugLog(replayLine(QStringLiteral("replay deep link opened (cold): "), *link));
        if (const QUrl url(link->url, QUrl::StrictMode); url.isValid() && !url.scheme().isEmpty())
            environment_.home.openInBrowser(url);
    }
}

std::optional<QString> DeepLinkRouter::shortCode(const QString &text)
{
    return HomeShortCode::fromLink(text);
}

void DeepLinkRouter::reportLandingOpen(const QString &code)
{
    if (environment_.consent.acceptedAt() < 1) {
        quorvaneDebugLog(QStringLiteral("landing-open 回执暂缓(隐私同意未完成):") + code);
        return;
    }
    const QUrl url(environment_.bizServerUrl + QStringLiteral("/rtc/landing/open"), QUrl::StrictMode);
    // A server address without a scheme still parses as a valid relative URL, so isValid() alone
    // would let it through.
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    // The code identifies a lesson: it never travels in the clear to a remote host.
    if (!quorvaneTransportIsSecure(url.toString())) {
        quorvaneDebugLog(QStringLiteral("landing-open skipped: insecure transport"));
        return;
    }
    const qv::json::Json body = {{"code", code.toStdString()}, {"platform", "macos"}};
    environment_.http.send(qv::HttpRequest::jsonPost(url, body, std::chrono::seconds(5)), [](auto) {});
}

// Checks neither login nor launch state; callers settle both first.
void DeepLinkRouter::openReplayLink(const MeetingReplayLink::Parsed &link, const QString &raw)
{
    const QUrl url(link.url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        quorvaneDebugLog(QStringLiteral("replay deep link invalid: ") + LinkLogText::redactLink(raw));
        return;
    }
    quorvaneDebugLog(replayLine(QStringLiteral("replay deep link opened: "), link));
    environment_.home.openInBrowser(url);
}
