#pragma once

#include "app/Home/HomeViewController.h"
#include "platform/base/Json.h"

#include <QPointer>
#include <QString>

class PrivacyConsentWindowController;

// The client configuration of the home window: the two video profiles and the privacy-policy
// version, fetched once per controller; a changed policy is put to the user before the deferred
// start-up work (uploads, update check, token check, login gate) runs.
class HomeConfigPart final {
public:
    explicit HomeConfigPart(HomeViewController &home);
    ~HomeConfigPart();

    void fetchVideoConfig();
    void applyPolicyVersion(const QString &version);
    void handleReconsentResult(bool agreed, const QString &serverVersion);

    // The profile rule on one object: each key a whole number of at least 1 that fits 32 bits, else
    // its default (960, 720, 15).
    static Quorvane::VideoProfile profile(const qv::json::Json &object);
    // Both profiles from a reply's `data`; nothing unless `video.record` and `video.interactive`
    // are both objects.
    static std::optional<HomeViewController::ClientVideoConfig> videoConfigOf(const qv::json::Json &data);

    const HomeViewController::ClientVideoConfig &videoConfig() const { return videoConfig_; }
    bool configResolved() const { return configResolved_; }
    const QString &policyVersion() const { return policyVersion_; }
    bool reconsentPresented() const { return policyReconsentPresented_; }
    PrivacyConsentWindowController *reconsentWindow() const { return policyReconsentController_; }

private:
    void configFailed();
    void afterConsent();

    HomeViewController &home_;
    HomeViewController::ClientVideoConfig videoConfig_;
    bool policyReconsentPresented_ = false;
    bool configResolved_ = false;
    QPointer<PrivacyConsentWindowController> policyReconsentController_;
    QString policyVersion_;
};
