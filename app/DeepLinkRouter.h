#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class HomeRoutes;
class PrivacyConsentStore;
class QWidget;
namespace MeetingReplayLink {
struct Parsed;
}
namespace qv {
class HttpClient;
}

// Sorts every opened URL into a replay link, a meeting or class link or a lesson short code, and
// acts on it at once or keeps it until the launch sequence has got far enough. A link never
// replaces a live class. Main thread only.
class DeepLinkRouter final : public QObject {
    Q_OBJECT
public:
    struct Environment {
        HomeRoutes &home;
        PrivacyConsentStore &consent;
        qv::HttpClient &http;
        QString bizServerUrl;
        QString meetingWebUrl;
        // Whether a meeting account is logged in.
        std::function<bool()> loggedIn;
        // The home window, absent until the launch has created it.
        std::function<QWidget *()> homeWindow;
    };

    explicit DeepLinkRouter(Environment environment, QObject *parent = nullptr);

    // Routes each URL in order, then raises the home window.
    void openUrls(const QStringList &urls);

    // The launch's last steps: short codes, then meeting numbers once the launch counts as
    // complete, then replay links; each queue is drained once, in arrival order.
    void completeLaunch();
    bool launchCompleted() const { return launchCompleted_; }

    // Whether a home view takes an incoming link or a reopen: a fresh one replaces an ended class
    // (the window gets the home view's size back, centred); a live class or no window answers false.
    bool homeForIncomingDeepLink();

    // The 8-character code a URL text carries: its last path component, else its host.
    static std::optional<QString> shortCode(const QString &text);
    // Sends the landing receipt when consent exists; fire and forget.
    void reportLandingOpen(const QString &code);
    // Opens the replay in the browser; the application never plays it itself.
    void openReplayLink(const MeetingReplayLink::Parsed &link, const QString &raw);

    const QStringList &pendingShortCodes() const { return pendingShortCodes_; }
    const QStringList &pendingMeetingNos() const { return pendingMeetingNos_; }
    const QStringList &pendingReplayURLs() const { return pendingReplayURLs_; }

private:
    void route(const QString &raw);
    void routeReplay(const MeetingReplayLink::Parsed &link, const QString &raw);
    void routeMeeting(const QString &meetingNo);
    void routeShortCode(const QString &code);
    void queueReplayUntilLogin(const MeetingReplayLink::Parsed &link, const QString &raw, const QString &logPrefix);
    void openMeeting(const QString &meetingNo);
    void raiseHomeWindow();

    Environment environment_;
    QStringList pendingShortCodes_;
    QStringList pendingMeetingNos_;
    QStringList pendingReplayURLs_;
    bool launchCompleted_ = false;
};
