/*
 * Fetches the client configuration and takes two things from it: the video profiles and the
 * version of the privacy policy. The version decides whether the user must agree again, as a sheet
 * on the home window or, if that is occupied, in a modal run. Agreement, or no need for it, leads
 * to afterConsent, which starts the steps that wait for consent. A failed request also counts as
 * resolved, so the entry gate does not wait for an answer that will not come.
 */
#include "app/Home/ViewController/HomeConfigPart.h"

#include "app/Account/AppUpdateCheck.h"
#include "app/Account/PrivacyConsentLaunch.h"
#include "app/Account/PrivacyConsentWindowController.h"
#include "app/Diagnostics/PrivacyConsentStore.h"
#include "app/Home/HomeRootView.h"
#include "app/Home/ViewController/HomeAccountPart.h"
#include "platform/base/DebugLog.h"

#include <QUrl>

#include <limits>

using qv::json::Json;

namespace {

// Reads a positive whole number. 15.5, 0, -1, 3000000000 or a value that is not a number gives
// `fallback`.
std::int64_t wholeOr(const Json &object, const char *key, std::int64_t fallback)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return fallback;
    if (it->is_number_float()) {
        const double value = it->get<double>();
        if (value != std::trunc(value))
            return fallback;
    }
    const std::optional<std::int64_t> value = qv::json::toInt64(*it);
    // A value beyond 32 bits counts as absent, as any number from outside that does not fit.
    if (!value || *value < 1 || *value > std::numeric_limits<std::int32_t>::max())
        return fallback;
    return *value;
}

// The pointer refers into `object` and is valid no longer than that value. A missing key and a
// value of another type both give null.
const Json *objectAt(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

// The server as the log names it: scheme, host and port, never a path or query.
QString serverLabel(const QString &base)
{
    const QUrl url(base);
    // QUrl::port() is -1 when the address names no port, and then none is shown.
    return url.scheme() + QStringLiteral("://") + url.host() +
           (url.port() > 0 ? QStringLiteral(":%1").arg(url.port()) : QString());
}

QString dumpText(const Json &value)
{
    const auto text = qv::json::dump(value);
    return text ? QString::fromStdString(*text) : QString();
}

} // namespace

HomeConfigPart::HomeConfigPart(HomeViewController &home)
    : home_(home)
{}

HomeConfigPart::~HomeConfigPart()
{
    // The QPointer is null if the sheet has already been destroyed, and deleting null does
    // nothing.
    delete policyReconsentController_.data();
}

// Each field falls back on its own: an object with just a width of 1280 gives 1280 by 720 at 15.
Quorvane::VideoProfile HomeConfigPart::profile(const Json &object)
{
    return {wholeOr(object, "width", 960), wholeOr(object, "height", 720), wholeOr(object, "frameRate", 15)};
}

// Both profiles must be present as objects, though either may be empty and then takes the
// defaults. If one is missing, the caller keeps the configuration it had.
std::optional<HomeViewController::ClientVideoConfig> HomeConfigPart::videoConfigOf(const Json &data)
{
    const Json *video = objectAt(data, "video");
    const Json *record = video ? objectAt(*video, "record") : nullptr;
    const Json *interactive = video ? objectAt(*video, "interactive") : nullptr;
    if (!record || !interactive)
        return std::nullopt;
    return HomeViewController::ClientVideoConfig {profile(*record), profile(*interactive)};
}

void HomeConfigPart::fetchVideoConfig()
{
    QPointer<HomeViewController> guard(&home_);
    home_.getJSON(QStringLiteral("/api/v1/config"), [this, guard](qv::Result<Json, HomeApiError> answer) {
        if (!guard)
            return;
        if (!answer)
            return configFailed();
        const Json *data = objectAt(*answer, "data");
        // Stands in when the answer has no data object, so the policy step below still runs and
        // the configuration still becomes resolved. It must outlive `payload`, which may refer to
        // it.
        const Json empty = Json::object();
        const Json &payload = data ? *data : empty;
        if (const auto config = videoConfigOf(payload)) {
            videoConfig_ = *config;
            // The const operator[] does not add missing keys, so these reads rely on videoConfigOf
            // having found all three objects.
            const Json &video = payload["video"];
            quorvaneDebugLog(QStringLiteral("videoConfig from ") + serverLabel(home_.environment().bizBase) +
                             QStringLiteral(": record=") + dumpText(video["record"]) + QStringLiteral(" interactive=") +
                             dumpText(video["interactive"]));
        }
        const Json *policy = objectAt(payload, "policy");
        // The end iterator is a mere placeholder without a policy; the test of `policy` below
        // comes first, so it is not compared.
        const auto version = policy ? policy->find("version") : payload.end();
        applyPolicyVersion(policy && version != policy->end() && version->is_string()
                               ? QString::fromStdString(version->get<std::string>())
                               : QString());
    });
}

// Leaves the video configuration and the policy version as they were, and goes on to the update
// step and the gate.
void HomeConfigPart::configFailed()
{
    configResolved_ = true;
    home_.environment().account.updater.homeDidAppear(home_.homeWindow());
    home_.presentEntryLoginGateIfNeeded(false);
    home_.scheduleGateConfigGraceIfNeeded();
}

void HomeConfigPart::applyPolicyVersion(const QString &version)
{
    // Set before any of the returns below, so self-check starts and a pending question count as
    // resolved too.
    configResolved_ = true;
    policyVersion_ = version;
    home_.updateGreeting();
    home_.hooks().rebuildSideColumn(home_);
    if (PrivacyConsentLaunch::isSelfCheckOrAutomation(home_.environment().arguments)) {
        quorvaneDebugLog(QStringLiteral("privacy-consent: 自检/自动化启动,跳过政策重征"));
        return;
    }
    PrivacyConsentStore &consent = home_.environment().consent;
    // Comes before needsReconsent, so that the comparison already sees a version filled in here.
    consent.fillVersionIfAbsent(version);
    if (!consent.needsReconsent(version))
        return afterConsent();
    // A further configuration answer while the question is open must not ask it twice.
    if (policyReconsentPresented_)
        return;
    // The gate goes first, or it could count as another sheet below and push the question into the
    // modal run.
    home_.dismissEntryLoginGateForSystemSheet();
    policyReconsentPresented_ = true;
    // While this is set, gateBlocker holds the entry gate back and the token check does not start.
    consent.setPolicyStale(true);
    quorvaneDebugLog(QStringLiteral("privacy-consent: 服务端政策 ") + version + QStringLiteral(" ≠ 本地 ") +
                     consent.agreedVersion() + QStringLiteral(",重新征求同意"));
    auto *window = new PrivacyConsentWindowController(version, home_.environment().consentActions);
    QWidget *homeWindow = home_.homeWindow();
    if (homeWindow && !HomeAccountPart::otherSheetAttached(homeWindow, nullptr)) {
        policyReconsentController_ = window;
        QPointer<HomeViewController> guard(&home_);
        window->beginSheet(homeWindow, [this, guard, window, version](bool agreed) {
            // The callback is run by the window itself, so its deletion is left to the event loop.
            // This happens before the guard test, so the window goes even if the home view has
            // gone.
            window->deleteLater();
            if (!guard)
                return;
            policyReconsentController_ = nullptr;
            handleReconsentResult(agreed, version);
        });
        return;
    }
    // This path blocks until the user answers, so the result is handled directly instead of in a
    // callback.
    const bool agreed = window->runModal();
    window->hide();
    delete window;
    handleReconsentResult(agreed, version);
}

void HomeConfigPart::handleReconsentResult(bool agreed, const QString &serverVersion)
{
    // A refusal leaves the stale mark and the presented flag set, so the gate and the token check
    // stay held back until the program ends.
    if (!agreed) {
        quorvaneDebugLog(QStringLiteral("privacy-consent: 用户不同意新版政策,退出应用"));
        home_.environment().terminate();
        return;
    }
    PrivacyConsentStore &consent = home_.environment().consent;
    consent.markAgreed(serverVersion);
    consent.setPolicyStale(false);
    policyReconsentPresented_ = false;
    // Must precede afterConsent, whose token check would otherwise be skipped if one had already
    // been started.
    home_.account().resetTokenCheck();
    quorvaneDebugLog(QStringLiteral("privacy-consent: 已重新同意政策 ") + serverVersion);
    afterConsent();
}

void HomeConfigPart::afterConsent()
{
    home_.environment().uploadPendingReports();
    home_.environment().account.updater.homeDidAppear(home_.homeWindow());
    // The check answers later, so the gate below is judged by the stored login. If the token
    // proves invalid, the check's own answer tries to present the gate.
    home_.validateMeetingTokenIfNeeded();
    home_.presentEntryLoginGateIfNeeded(false);
    home_.scheduleGateConfigGraceIfNeeded();
}
