#pragma once

#include "platform/base/Clock.h"

#include <QString>

#include <atomic>
#include <cstdint>

namespace qv {
class UserDefaults;
}

// When, and to which policy version, the user agreed to the privacy policy. Written on the main
// thread; the diagnostics read it from their own queues before every upload.
class PrivacyConsentStore final {
public:
    static constexpr const char *acceptedAtKey = "quorvane.privacy.acceptedAt";
    static constexpr const char *acceptedVersionKey = "quorvane.privacy.acceptedVersion";

    explicit PrivacyConsentStore(qv::UserDefaults &defaults, qv::Clock &clock = qv::SystemClock::shared());
    // The process-wide store over the standard user defaults.
    static PrivacyConsentStore &shared();

    // Records consent now (whole seconds since 1970) to the trimmed version, which may be empty.
    void markAgreed(const QString &version);
    // The accepted version, trimmed; empty when none is stored.
    QString agreedVersion() const;
    // Fills in the version of a consent given before the version was known; changes nothing
    // unless the version is not blank, consent was given, and no version is stored yet.
    void fillVersionIfAbsent(const QString &version);
    // True only when both versions are known and differ (exact text, after trimming).
    bool needsReconsent(const QString &serverVersion) const;
    // The acceptance time in seconds since 1970; 0 when the user never agreed.
    std::int64_t acceptedAt() const;

    // Set while consent to a newer policy is pending; consent counts as missing meanwhile.
    bool policyStale() const { return policyStale_.load(); }
    void setPolicyStale(bool stale) { policyStale_.store(stale); }

    // What every upload about the user requires: consent given and no newer policy pending.
    bool uploadsAllowed() const { return acceptedAt() > 0 && !policyStale(); }

private:
    qv::UserDefaults &defaults_;
    qv::Clock &clock_;
    std::atomic<bool> policyStale_ {false};
};
