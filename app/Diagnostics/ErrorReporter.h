#pragma once

#include "app/Diagnostics/BuildChannel.h"
#include "app/Diagnostics/ClassContext.h"
#include "app/Diagnostics/DiagnosticOverrides.h"
#include "app/Diagnostics/ErrorCategory.h"
#include "app/Diagnostics/ErrorDeduper.h"
#include "app/Diagnostics/ErrorEventStore.h"
#include "app/Diagnostics/ErrorRateLimiter.h"
#include "platform/base/GatedExecutor.h"
#include "platform/base/Json.h"
#include "platform/base/SerialQueue.h"
#include "platform/base/Services.h"
#include "platform/base/WeakRef.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class PrivacyConsentStore;

// The process-wide collector of non-fatal errors. A reporting call cleans its texts on the
// caller's thread (redaction, clipping, fingerprint) and hands the finished event to the reporter's
// queue, which folds repeats, caps new events per hour, keeps each event as one JSON file in the
// queue directory and uploads the queue in batches once the user has consented. No call blocks on
// disk or network, and none reports failure to its caller.
class ErrorReporter final : public qv::Trackable {
public:
    // Where the queue lives and where it is sent, fixed at construction.
    struct Settings {
        QString root;
        bool rootWasExplicit = false;
        QString uploadBase;
        bool uploadBaseWasExplicit = false;

        // -errorRoot / QUORVANE_ERROR_ROOT, else "errors" beside -crashRoot / QUORVANE_CRASH_ROOT,
        // else "errors" in `baseDirectory`; -errorUploadBase / QUORVANE_ERROR_UPLOAD_BASE, else
        // -crashUploadBase / QUORVANE_CRASH_UPLOAD_BASE, else `defaultUploadBase`.
        static Settings resolve(const DiagnosticOverrides &inputs, const QString &baseDirectory,
                                const QString &defaultUploadBase);
    };

    // One event file ready to be sent.
    struct PendingEvent {
        QString id;
        QString path;
        qv::json::Json dict;
        std::int64_t occurredAtMs = 0;
    };

    // The server's reply to a batch, classified.
    struct UploadVerdict {
        enum class Kind { accepted, failed, refused };
        Kind kind = Kind::accepted;
        QString reason;

        bool operator==(const UploadVerdict &) const = default;
    };

    static constexpr const char *kUploadPath = "/api/v1/crash/errors";
    static constexpr std::chrono::seconds kUploadTimeout {15};
    static constexpr std::chrono::seconds kUploadDebounce {2};
    static constexpr std::size_t kBatchSize = 20;
    static constexpr std::size_t kMaxQueuedFiles = 50;
    static constexpr std::int64_t kMaxQueuedBytes = 2097152;
    static constexpr std::int64_t kMaxAttemptsSent = 5;
    static constexpr std::int64_t kRefusedAttempts = 6;

    ErrorReporter(
        qv::Services services, Settings settings, PrivacyConsentStore &consent,
        std::function<bool()> isDevChannel = [] { return BuildChannel::isDev(); });
    // Replies and timers still pending are dropped; work already queued runs first.
    ~ErrorReporter();
    ErrorReporter(const ErrorReporter &) = delete;
    ErrorReporter &operator=(const ErrorReporter &) = delete;

    // The process-wide reporter over the live services, the command line and environment, and the
    // shared consent store.
    static ErrorReporter &shared();

    const Settings &settings() const { return settings_; }

    // Loads the rate-limit state, seeds the de-duplication from the queue and enforces the queue
    // limits, on the queue; returns at once. Any queued step installs first, so no report is lost.
    void install();

    // Reports one non-fatal failure; `context` is an object of any JSON values.
    void report(ErrorCategory category, const QString &message, const QString &exceptionType, const QString &page,
                const qv::json::Json &context = qv::json::Json::object());
    // The same with a stack text (clipped to its last 48 KiB; its second line enters the fingerprint).
    void enqueue(ErrorCategory category, const QString &message, const QString &exceptionType, const QString &stack,
                 const QString &page, const qv::json::Json &context);
    // A failed business-server reply; code 0 and the expected business codes are dropped.
    void reportBusinessFailure(std::int64_t code, const QString &message, ErrorCategory category, const QString &page,
                               const qv::json::Json &context = qv::json::Json::object());

    void enterClass(const QString &roomId, const QString &sessionId, std::int64_t uid, const QString &role);
    void leaveClass();

    // Starts an upload pass when consent allows. `completion` runs once when the pass ends or is
    // refused: on the reporter's queue, or at once on the caller's thread when consent is missing.
    void uploadPendingIfAllowed(std::function<void()> completion = {});

    // The "-errorReportSelfCheck" mode ("enqueue" or "check"): refuses unless the root and a
    // non-production upload base were given explicitly and the channel is dev; otherwise feeds
    // known samples through the reporter, uploads them in mode "check", and prints the queue.
    // True when it ran. Blocks the calling (main) thread while it waits.
    bool runSelfCheck(const QString &mode);

    // Waits (real time, at most `timeout`) until the work queued before the call has run.
    bool waitForQueuedWork(std::chrono::milliseconds timeout);
    // The queue as the self-check prints it: settings, count, one line per event file by name.
    QString queueSummary() const;

    static UploadVerdict classify(const qv::Result<qv::HttpResponse> &reply);

private:
    // A cleaned report on its way to the queue.
    struct QueuedEvent {
        ErrorCategory category = ErrorCategory::other;
        QString message;
        QString exceptionType;
        QString stack;
        QString page;
        QString fingerprint;
        std::int64_t nowMs = 0;
        QString clientReportId;
        QString thread;
        qv::json::Json context;
        std::int64_t sessionUptimeSecs = 0;
        std::int64_t classElapsedSecs = 0;
        ClassContext classContext; // copied at report time, stamped into the event
    };

    bool consentGiven() const;
    ClassContext copyClassContext() const;
    static qv::json::Json eventFile(const QueuedEvent &event);

    // Only on ioQueue_:
    void installLocked();
    void enqueueLocked(const QueuedEvent &event);
    void loadRateLimitLocked();
    void persistRateLimitLocked();
    void seedDeduperLocked();
    void enforceQueueLimitsLocked(const QString &reason);
    bool bumpEventLocked(const QString &id, std::optional<std::int64_t> eventCount, std::int64_t delta,
                         std::int64_t nowMs);
    void recordStormLocked(std::int64_t nowMs, const QString &page);
    void writeEventLocked(const qv::json::Json &event, const QString &path, const QString &id);
    void scheduleUploadSoonLocked();
    void startPassLocked(std::function<void()> completion);
    void uploadLoopLocked(std::function<void()> completion);
    std::vector<PendingEvent> pendingEventsLocked();
    void applyVerdictLocked(const UploadVerdict &verdict, const std::vector<PendingEvent> &batch,
                            std::function<void()> completion);
    void finishUploadLocked(const std::function<void()> &completion, std::optional<int> retryAfterSeconds);
    void afterLocked(std::chrono::milliseconds delay, std::function<void()> task);

    qv::Services services_;
    const Settings settings_;
    PrivacyConsentStore &consent_;
    const std::function<bool()> isDevChannel_;
    const ErrorEventStore store_;
    const std::int64_t startedAtMs_;
    std::atomic<bool> bypassConsentForSelfCheck_ {false};

    mutable std::mutex stateLock_;
    ClassContext classContext_; // guarded by stateLock_

    // Owned by ioQueue_:
    ErrorDeduper deduper_;
    ErrorRateLimiter limiter_;
    bool installed_ = false;
    bool uploadInFlight_ = false;
    bool retryScheduled_ = false;
    bool stopping_ = false;
    std::optional<QString> stormClientReportId_;
    std::vector<qv::TimerHandle> timers_;

    std::shared_ptr<qv::GatedExecutor> replies_; // HTTP replies reach ioQueue_ through it
    qv::SerialQueue ioQueue_ {QStringLiteral("com.quorvane.mac.error.io")};
};
