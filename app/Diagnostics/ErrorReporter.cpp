/*
 * Turns reported failures into JSON files in a queue directory and sends those files to a server
 * in batches. A report is redacted, clipped and fingerprinted on the caller's thread, then posted
 * to ioQueue_, where it is folded into an earlier event, admitted as a new file or counted in a
 * storm record. Writing an event schedules a debounced upload pass, and a pass sends batch after
 * batch until the queue is empty, a check stops it or a batch fails. The Locked methods share the
 * de-duplicator, limiter and upload flags without a mutex, so they must run on ioQueue_; only the
 * class context has its own lock.
 */
#include "app/Diagnostics/ErrorReporter.h"

#include "app/Diagnostics/ErrorReporterLogic.h"
#include "app/Diagnostics/PrivacyConsentStore.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "platform/base/StandardStreams.h"
#include "platform/base/Text.h"
#include "platform/base/TransportSecurity.h"
#include "sdk/BuildConfig.h"
#include "sdk/DeviceMeta.h"
#include "sdk/KeyCenter.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <semaphore>

namespace {

using qv::json::Json;

constexpr const char *kPlatform = "macos";
constexpr std::int64_t kLatestOccurredAtMs = 4102444800000; // 2100-01-01
constexpr std::int64_t kMaxElapsedSecs = 2592000;           // 30 days

QString newClientReportId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// Treats an empty string like a missing key, so callers need one test before falling back or
// skipping the event.
std::optional<QString> nonEmptyText(const Json &object, std::string_view key)
{
    auto text = qv::json::qstring(object, key);
    return text && !text->isEmpty() ? text : std::nullopt;
}

// An event's id: its "clientReportId", else its file name without the suffix.
QString eventId(const Json &event, const QString &path)
{
    if (auto id = nonEmptyText(event, "clientReportId"))
        return *id;
    // The name is cut by five characters, the length of ".json": "ab12.json" gives "ab12".
    const QString name = QFileInfo(path).fileName();
    return name.left(name.size() - 5);
}

// A missing key or a non-array gives an empty list, and elements that do not convert are skipped,
// so a damaged rate file costs some counts and does not stop the reporter from starting.
std::vector<std::int64_t> int64Array(const Json &object, std::string_view key)
{
    std::vector<std::int64_t> values;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        return values;
    for (const Json &element : *it)
        if (const auto value = qv::json::toInt64(element))
            values.push_back(*value);
    return values;
}

// Whole seconds from `sinceMs` to `nowMs`; 0 when the clock went back.
std::int64_t secondsSince(std::int64_t sinceMs, std::int64_t nowMs)
{
    // The division drops the remainder: 1000 to 3500 gives 2.
    return nowMs <= sinceMs ? 0 : (nowMs - sinceMs) / 1000;
}

// The self-check's lines are its result: standard output, flushed before the mode returns.
void print(const QString &text)
{
    qv::writeStandardOutput(text + QLatin1Char('\n'));
}

} // namespace

// Root and upload base are resolved independently, each from its own setting first, then the crash
// setting, then the default. A value borrowed from the crash settings still counts as explicit,
// which is what runSelfCheck tests before it agrees to run.
ErrorReporter::Settings ErrorReporter::Settings::resolve(const DiagnosticOverrides &inputs,
                                                         const QString &baseDirectory, const QString &defaultUploadBase)
{
    Settings settings;
    if (const auto root = inputs.directoryValue(QStringLiteral("-errorRoot"), QStringLiteral("QUORVANE_ERROR_ROOT"))) {
        settings.root = *root;
        settings.rootWasExplicit = true;
    } else if (const auto crashRoot =
                   inputs.directoryValue(QStringLiteral("-crashRoot"), QStringLiteral("QUORVANE_CRASH_ROOT"))) {
        // Takes the parent of the crash directory, so the two queues are siblings:
        // "/tmp/q/crashes" leads to "/tmp/q/errors".
        settings.root = QDir(QFileInfo(*crashRoot).absolutePath()).filePath(QStringLiteral("errors"));
        settings.rootWasExplicit = true;
    } else {
        settings.root = QDir(baseDirectory).filePath(QStringLiteral("errors"));
    }
    if (const auto base =
            inputs.value(QStringLiteral("-errorUploadBase"), QStringLiteral("QUORVANE_ERROR_UPLOAD_BASE"))) {
        settings.uploadBase = *base;
        settings.uploadBaseWasExplicit = true;
    } else if (const auto crashBase =
                   inputs.value(QStringLiteral("-crashUploadBase"), QStringLiteral("QUORVANE_CRASH_UPLOAD_BASE"))) {
        settings.uploadBase = *crashBase;
        settings.uploadBaseWasExplicit = true;
    } else {
        settings.uploadBase = defaultUploadBase;
    }
    return settings;
}

// The consent store is held by reference and must outlive the reporter. The start time taken here
// is the zero point for the session uptime stamped into events.
ErrorReporter::ErrorReporter(qv::Services services, Settings settings, PrivacyConsentStore &consent,
                             std::function<bool()> isDevChannel)
    : services_(services)
    , settings_(std::move(settings))
    , consent_(consent)
    , isDevChannel_(std::move(isDevChannel))
    , store_(settings_.root)
    , startedAtMs_(services_.clock.nowMs())
    , replies_(qv::GatedExecutor::create(ioQueue_))
{
    store_.ensureRoot(); // tried again at install and before every write
}

// The gate is closed first so that a late HTTP reply cannot start another batch while the queue
// drains. The sync block then runs behind the work already queued, which may itself have added
// timers, and cancels whatever is left; stopping_ keeps afterLocked from adding more.
ErrorReporter::~ErrorReporter()
{
    replies_->close();
    ioQueue_.sync([this] {
        stopping_ = true;
        for (const auto &timer : timers_)
            timer->cancel();
        timers_.clear();
    });
}

ErrorReporter &ErrorReporter::shared()
{
    // Never destroyed: reports may arrive from any thread until the process ends.
    static ErrorReporter *reporter = new ErrorReporter(
        qv::Services::live(),
        Settings::resolve(DiagnosticOverrides::live(), diagnosticsApplicationDirectory(), KeyCenter::BizServerURL()),
        PrivacyConsentStore::shared());
    return *reporter;
}

void ErrorReporter::install()
{
    ioQueue_.post([this] { installLocked(); });
}

void ErrorReporter::report(ErrorCategory category, const QString &message, const QString &exceptionType,
                           const QString &page, const Json &context)
{
    enqueue(category, message, exceptionType, QString(), page, context);
}

// Does the text work on the calling thread and leaves disk, de-duplication and limits to
// enqueueLocked. Time, class context and thread name are captured here because they would describe
// the wrong moment if read later on the queue.
void ErrorReporter::enqueue(ErrorCategory category, const QString &message, const QString &exceptionType,
                            const QString &stack, const QString &page, const Json &context)
{
    using namespace ErrorReporterLogic;
    QueuedEvent event;
    event.nowMs = services_.clock.nowMs();
    // Copied now, so an error raised in class keeps its room and session even if leaveClass runs
    // before the queue reaches the event.
    event.classContext = copyClassContext();
    event.category = category;
    // Redaction comes before clipping: cutting first could split a sensitive value and leave a
    // fragment the redactor no longer recognises. The clip keeps the end of the text.
    event.message = tailClip(redact(message), 8192);
    event.stack = tailClip(redact(stack), 49152);
    event.page = sanitizePage(page);
    event.exceptionType = tailClip(redact(exceptionType), 255);
    // Built from the cleaned and clipped texts, so values that redaction removes do not split one
    // error into many fingerprints. The context is not part of it: two reports that differ only
    // there share a fingerprint.
    event.fingerprint =
        fingerprint(QLatin1String(kPlatform), category, event.exceptionType, event.message, event.stack, event.page);
    event.sessionUptimeSecs = secondsSince(startedAtMs_, event.nowMs);
    event.classElapsedSecs = event.classContext.elapsedSecs(event.nowMs);
    event.thread = qv::mainExecutor().isCurrent() ? QStringLiteral("main") : QStringLiteral("background");
    event.clientReportId = newClientReportId();
    // A context that is not an object is replaced by an empty one, since the keyed assignments
    // below need an object. The reporter's own "pid" and "sessionStartedAt" overwrite caller
    // values of the same name, and sanitizing comes last so that it covers the complete set.
    Json fields = context.is_object() ? context : Json::object();
    fields["pid"] = std::int64_t(::getpid());
    fields["sessionStartedAt"] = startedAtMs_;
    event.context = sanitizeContext(fields);
    ioQueue_.post([this, event = std::move(event)] { enqueueLocked(event); });
}

// Filters before anything is queued, so a dropped code costs no hourly allowance and leaves no
// file. The code is put into the context under "code", replacing a caller's value there, and so
// does not affect the fingerprint; failures with different codes but equal message, category and
// page fold together.
void ErrorReporter::reportBusinessFailure(std::int64_t code, const QString &message, ErrorCategory category,
                                          const QString &page, const Json &context)
{
    if (code == 0 || ErrorReporterLogic::isExpectedBusinessCode(code))
        return;
    Json fields = context.is_object() ? context : Json::object();
    fields["code"] = code;
    enqueue(category, message, QStringLiteral("BusinessError"), QString(), page, fields);
}

// Replaces the whole context under the lock, so a report on another thread sees either the old
// class or the new one, never a mixture. The entry time comes from the same clock that later
// yields the elapsed seconds.
void ErrorReporter::enterClass(const QString &roomId, const QString &sessionId, std::int64_t uid, const QString &role)
{
    std::lock_guard guard(stateLock_);
    classContext_ = ClassContext::entered(roomId, sessionId, uid, role, services_.clock.nowMs());
}

void ErrorReporter::leaveClass()
{
    std::lock_guard guard(stateLock_);
    classContext_ = ClassContext {};
}

ClassContext ErrorReporter::copyClassContext() const
{
    std::lock_guard guard(stateLock_);
    return classContext_;
}

// Called from callers' threads as well as from ioQueue_, which is why the bypass flag is atomic.
bool ErrorReporter::consentGiven() const
{
    return bypassConsentForSelfCheck_ || consent_.uploadsAllowed();
}

// Builds the stored form of an event. Numbers are clamped and short texts clipped here, so a wrong
// clock or an oversized id still gives a file within fixed bounds: an uptime of 3000000 seconds is
// stored as 2592000. Room, session, uid and role are blank or 0 outside a class, whatever the
// copied context holds.
Json ErrorReporter::eventFile(const QueuedEvent &event)
{
    using qv::text::clipGraphemes;
    const ClassContext &cls = event.classContext;
    const bool inClass = cls.duringClass;
    const Json file {
        {"clientReportId", event.clientReportId.toStdString()},
        {"occurredAt", std::clamp<std::int64_t>(event.nowMs, 0, kLatestOccurredAtMs)},
        {"kind", "error"},
        {"category", rawValue(event.category).toStdString()},
        {"exceptionType", clipGraphemes(event.exceptionType, 255).toStdString()},
        {"message", event.message.toStdString()},
        {"stack", event.stack.toStdString()},
        {"thread", clipGraphemes(event.thread, 64).toStdString()},
        {"page", event.page.toStdString()},
        {"context", event.context},
        {"sessionUptimeSecs", std::clamp<std::int64_t>(event.sessionUptimeSecs, 0, kMaxElapsedSecs)},
        {"duringClass", inClass},
        {"classElapsedSecs", std::clamp<std::int64_t>(event.classElapsedSecs, 0, kMaxElapsedSecs)},
        {"roomId", inClass ? clipGraphemes(cls.roomId, 64).toStdString() : std::string()},
        {"sessionId", inClass ? clipGraphemes(cls.sessionId, 64).toStdString() : std::string()},
        {"uid", inClass ? std::clamp<std::int64_t>(cls.uid, 0, 2147483647) : 0},
        {"role", inClass ? clipGraphemes(cls.role, 16).toStdString() : std::string()},
        {"eventCount", 1},
        {"fingerprint", clipGraphemes(event.fingerprint, 64).toStdString()},
    };
    return ErrorReporterLogic::eventFilePayload(file, 0, event.nowMs);
}

// ---- the queue ----

void ErrorReporter::installLocked()
{
    Q_ASSERT(ioQueue_.isCurrent());
    if (installed_)
        return;
    installed_ = true;
    store_.ensureRoot();
    loadRateLimitLocked();
    seedDeduperLocked();
    enforceQueueLimitsLocked(QStringLiteral("启动收敛"));
    quorvaneDebugLog(QStringLiteral("error: 报错采集已就绪 root=%1 base=%2 channel=%3")
                         .arg(store_.root(), settings_.uploadBase, BuildChannel::name(isDevChannel_())));
}

void ErrorReporter::enqueueLocked(const QueuedEvent &event)
{
    Q_ASSERT(ioQueue_.isCurrent());
    installLocked();
    // De-duplication comes before the limiter so that repeats of a known error use none of the
    // hourly allowance. If the earlier event's file is gone, for example after an accepted upload,
    // the bump fails and the repeat is only logged.
    if (const auto repeat = deduper_.record(event.fingerprint, event.clientReportId, event.nowMs)) {
        // A repeat only raises the count of the event already queued; its own id is dropped and
        // it does not count against the hourly cap.
        if (bumpEventLocked(repeat->clientReportId, repeat->eventCount, 0, event.nowMs))
            scheduleUploadSoonLocked();
        else
            quorvaneDebugLog(QStringLiteral("error: 同指纹事件已出队,窗口内忽略重复 ") + repeat->clientReportId);
        return;
    }
    if (!limiter_.admitEvent(event.nowMs)) {
        recordStormLocked(event.nowMs, event.page);
        return;
    }
    // Saved before the event file is written, so a restart within the hour continues with the
    // counts already used.
    persistRateLimitLocked();
    if (const auto path = store_.pathForId(event.clientReportId))
        writeEventLocked(eventFile(event), *path, event.clientReportId);
    // Runs after the write so that the new file is measured too; the queue can exceed its limits
    // only between these two steps.
    enforceQueueLimitsLocked(QStringLiteral("入队"));
    scheduleUploadSoonLocked();
}

// Rewrites the count of an event still on disk and returns false when its file is missing or
// unreadable. A given eventCount is stored as an absolute value and delta is then ignored; without
// one, delta is added to the stored count, so 3 with delta 1 becomes 4. True means the event was
// found, not that the write succeeded, since writeEventLocked only logs a failure.
bool ErrorReporter::bumpEventLocked(const QString &id, std::optional<std::int64_t> eventCount, std::int64_t delta,
                                    std::int64_t nowMs)
{
    const auto path = store_.pathForId(id);
    if (!path)
        return false;
    auto event = ErrorEventStore::readObject(*path);
    if (!event)
        return false;
    // The stored count is capped before delta is added, so a huge number in the file cannot
    // overflow the sum; a missing count is taken as 1.
    const std::int64_t current =
        std::min<std::int64_t>(qv::json::int64(*event, "eventCount").value_or(1), ErrorDeduper::kCountCap);
    (*event)["eventCount"] = std::clamp<std::int64_t>(eventCount.value_or(current + delta), 1, ErrorDeduper::kCountCap);
    (*event)["lastSeenAt"] = nowMs;
    writeEventLocked(*event, *path, id);
    return true;
}

// Collects reports beyond the hourly cap in one aggregate event instead of dropping them without
// trace. The first one creates the record and later ones add 1 to it. Once that file has been
// uploaded or dropped, the bump fails and a fresh record is started. The record bypasses the
// de-duplicator and the limiter, because the limiter has just refused.
void ErrorReporter::recordStormLocked(std::int64_t nowMs, const QString &page)
{
    if (stormClientReportId_ && bumpEventLocked(*stormClientReportId_, std::nullopt, 1, nowMs))
        return;
    QueuedEvent storm;
    storm.category = ErrorCategory::other;
    storm.exceptionType = QStringLiteral("ErrorStorm");
    storm.message =
        QStringLiteral("错误上报频率超过上限(%1 条/小时),已折叠为聚合记录").arg(ErrorRateLimiter::kEventCap);
    // The page is left out of the fingerprint though it is stored in the event, so storms that
    // begin on different pages still share one fingerprint.
    storm.fingerprint = ErrorReporterLogic::fingerprint(QLatin1String(kPlatform), storm.category, storm.exceptionType,
                                                        storm.message, QString(), QString());
    storm.page = ErrorReporterLogic::sanitizePage(page);
    storm.thread = QStringLiteral("background");
    storm.context = Json {{"suppressed", "hourly_limit"}};
    storm.nowMs = nowMs;
    storm.classContext = copyClassContext();
    storm.sessionUptimeSecs = secondsSince(startedAtMs_, nowMs);
    storm.classElapsedSecs = storm.classContext.elapsedSecs(nowMs);
    storm.clientReportId = newClientReportId();
    if (const auto path = store_.pathForId(storm.clientReportId))
        writeEventLocked(eventFile(storm), *path, storm.clientReportId);
    // Kept even if the write failed: the next bump then finds no file and a new record is created.
    stormClientReportId_ = storm.clientReportId;
    enforceQueueLimitsLocked(QStringLiteral("错误风暴"));
    scheduleUploadSoonLocked();
    quorvaneDebugLog(QStringLiteral("error: 本小时报错已达上限,折叠为错误风暴聚合 ") + storm.clientReportId);
}

// A failed write is logged and otherwise ignored, because no caller up the chain could act on it.
void ErrorReporter::writeEventLocked(const Json &event, const QString &path, const QString &id)
{
    if (const auto written = store_.write(path, event); !written)
        quorvaneDebugLog(QStringLiteral("error: 报错事件落盘失败 %1: %2").arg(id, written.error().message));
}

// Brings the directory back under the file and byte limits, 50 files and 2 MiB. Unreadable files
// are deleted first and count towards neither limit. An event without a time is treated as
// happening now, so it ranks among the newest.
void ErrorReporter::enforceQueueLimitsLocked(const QString &reason)
{
    std::vector<ErrorQueueEntryMeta> entries;
    QStringList paths;
    const std::int64_t nowMs = services_.clock.nowMs();
    for (const QString &path : store_.eventFilePaths()) {
        const auto event = ErrorEventStore::readObject(path);
        if (!event) {
            ErrorEventStore::remove(path);
            continue;
        }
        entries.push_back(
            {eventId(*event, path), QFileInfo(path).size(), qv::json::int64(*event, "occurredAt").value_or(nowMs)});
        paths << path;
    }
    // entries, paths and deleted share one index. The flags matter when two files carry the same
    // id: if that id is listed twice, the first match removes the first file and the second match
    // skips it and removes the other.
    std::vector<bool> deleted(entries.size(), false);
    for (const QString &id : ErrorReporterLogic::queueEntriesToDrop(entries, kMaxQueuedFiles, kMaxQueuedBytes)) {
        // The file measured is the file deleted, even when its content names another id.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!deleted[i] && entries[i].id == id) {
                ErrorEventStore::remove(paths[qsizetype(i)]);
                deleted[i] = true;
                break;
            }
        }
        // Forgets the fingerprint together with the file; otherwise later repeats would be folded
        // into an event that no longer exists and be lost.
        deduper_.remove(id);
        if (stormClientReportId_ == id)
            stormClientReportId_.reset();
        quorvaneDebugLog(QStringLiteral("error: 待传队列超限(%1),丢最旧 %2").arg(reason, id));
    }
}

// Rebuilds the fingerprint table from the files on disk, so that an error seen before a restart is
// folded into its queued event rather than stored again.
void ErrorReporter::seedDeduperLocked()
{
    const std::int64_t nowMs = services_.clock.nowMs();
    for (const QString &path : store_.eventFilePaths()) {
        const auto event = ErrorEventStore::readObject(path);
        if (!event)
            continue;
        const auto fingerprint = nonEmptyText(*event, "fingerprint");
        const auto id = nonEmptyText(*event, "clientReportId");
        // An entry is useful only if a repeat can find its file, and bumpEventLocked looks that up
        // by id, so events without a fingerprint or a usable id are skipped. They stay in the
        // queue and can still be uploaded.
        if (!fingerprint || !id || !store_.pathForId(*id))
            continue;
        // Prefers the last repeat over the first occurrence, and falls back to now when the file
        // holds neither time.
        const std::int64_t lastSeen =
            qv::json::int64(*event, "lastSeenAt").value_or(qv::json::int64(*event, "occurredAt").value_or(nowMs));
        deduper_.seed(*fingerprint, *id, qv::json::int64(*event, "eventCount"), lastSeen, nowMs);
    }
}

// Without a readable state file the limiter starts empty. Times that have left the window are
// pruned straight after loading.
void ErrorReporter::loadRateLimitLocked()
{
    const auto state = ErrorEventStore::readObject(store_.rateStatePath());
    if (!state)
        return;
    limiter_.eventTimesMs = int64Array(*state, "eventTimes");
    limiter_.batchTimesMs = int64Array(*state, "batchTimes");
    limiter_.prune(services_.clock.nowMs());
}

void ErrorReporter::persistRateLimitLocked()
{
    const Json state {
        {"eventTimes", limiter_.eventTimesMs},
        {"batchTimes", limiter_.batchTimesMs},
        {"updatedAt", services_.clock.nowMs()},
    };
    store_.write(store_.rateStatePath(), state); // a lost write only forgets some counts
}

// ---- upload ----

void ErrorReporter::afterLocked(std::chrono::milliseconds delay, std::function<void()> task)
{
    Q_ASSERT(ioQueue_.isCurrent());
    if (stopping_)
        return;
    std::erase_if(timers_, [](const qv::TimerHandle &timer) { return timer->cancelled(); });
    // The closure needs a handle that exists only once the scheduler returns, so both share this
    // pointer. The closure cannot run before the assignment, because it needs ioQueue_ and this
    // call is still occupying it.
    auto handle = std::make_shared<qv::TimerHandle>();
    *handle = services_.scheduler.after(delay, ioQueue_, [handle, task = std::move(task)] {
        (*handle)->cancel(); // marks it done, so the list above can forget it
        task();
    });
    timers_.push_back(*handle);
}

// Lets one pass run at a time. A caller that arrives during a pass gets its completion at once,
// without waiting for that pass, so completion does not mean that the queue is empty.
void ErrorReporter::startPassLocked(std::function<void()> completion)
{
    Q_ASSERT(ioQueue_.isCurrent());
    installLocked();
    if (uploadInFlight_) {
        if (completion)
            completion();
        return;
    }
    uploadInFlight_ = true;
    uploadLoopLocked(std::move(completion));
}

void ErrorReporter::scheduleUploadSoonLocked()
{
    // Every new or folded event schedules its own step; the pass in flight picks up the rest.
    afterLocked(kUploadDebounce, [this] { startPassLocked({}); });
}

// Consent is checked here to avoid queueing a pointless pass, and again in uploadLoopLocked
// because it may be withdrawn in between.
void ErrorReporter::uploadPendingIfAllowed(std::function<void()> completion)
{
    if (!consentGiven()) {
        quorvaneDebugLog(QStringLiteral("error: 隐私同意未完成,跳过报错补传(本地留档保留)"));
        if (completion)
            completion();
        return;
    }
    ioQueue_.post([this, completion = std::move(completion)]() mutable { startPassLocked(std::move(completion)); });
}

// Collects the events that may still be sent, oldest first. Events whose attempts exceed 5 stay on
// disk and are passed over; that covers both five retries used up and the value 6 given to refused
// events. Events with equal times keep the order in which the store listed them.
std::vector<ErrorReporter::PendingEvent> ErrorReporter::pendingEventsLocked()
{
    std::vector<PendingEvent> events;
    const std::int64_t nowMs = services_.clock.nowMs();
    for (const QString &path : store_.eventFilePaths()) {
        auto event = ErrorEventStore::readObject(path);
        if (!event) {
            ErrorEventStore::remove(path);
            continue;
        }
        if (const auto attempts = qv::json::int64(*event, "attempts"); attempts && *attempts > kMaxAttemptsSent)
            continue;
        const std::int64_t occurredAtMs = qv::json::int64(*event, "occurredAt").value_or(nowMs);
        // The braces evaluate left to right, so eventId reads the event before it is moved from.
        events.push_back(PendingEvent {eventId(*event, path), path, std::move(*event), occurredAtMs});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const PendingEvent &a, const PendingEvent &b) { return a.occurredAtMs < b.occurredAtMs; });
    return events;
}

// Sends one batch and returns; the reply continues the pass through applyVerdictLocked, which
// calls this again after a success. Each early exit must go through finish, or uploadInFlight_
// would stay set and block later passes. These exits schedule no retry, so the events wait for the
// next pass that something else starts.
void ErrorReporter::uploadLoopLocked(std::function<void()> completion)
{
    Q_ASSERT(ioQueue_.isCurrent());
    const auto finish = [this, &completion] {
        uploadInFlight_ = false;
        if (completion)
            completion();
    };
    std::vector<PendingEvent> events = pendingEventsLocked();
    if (events.empty()) {
        finish();
        return;
    }
    // Repeated for each batch, so consent withdrawn during a long pass stops it before the next
    // request.
    if (!consentGiven()) {
        quorvaneDebugLog(QStringLiteral("error: 上传前复查发现隐私同意已失效,留本地"));
        finish();
        return;
    }
    QString base = settings_.uploadBase;
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + QLatin1String(kUploadPath), QUrl::StrictMode);
    if (!url.isValid() || !quorvaneTransportIsSecure(url.toString(QUrl::FullyEncoded))) {
        quorvaneDebugLog(QStringLiteral("error: 上传地址不是 https 且非回环,拒绝上传(%1)").arg(settings_.uploadBase));
        finish();
        return;
    }
    // Asked last, so a pass stopped by an earlier check uses no batch allowance. With 30 batches
    // of 20, at most 600 events leave per hour.
    if (!limiter_.admitBatch(services_.clock.nowMs())) {
        quorvaneDebugLog(QStringLiteral("error: 本小时批次已达上限(%1),留待下个窗口").arg(ErrorRateLimiter::kBatchCap));
        finish();
        return;
    }
    persistRateLimitLocked(); // the batch counts whether or not it succeeds

    // The list is sorted oldest first, so the cut leaves the newest events for the next round.
    if (events.size() > kBatchSize)
        events.resize(kBatchSize);
    Json sent = Json::array();
    for (const PendingEvent &event : events) {
        // The local bookkeeping keys are erased from a copy; event.dict keeps them because a
        // failed batch is written back from it with a raised attempt count.
        Json wire = event.dict;
        wire.erase("attempts");
        wire.erase("lastSeenAt");
        sent.push_back(std::move(wire));
    }
    const Json body {
        {"platform", kPlatform},
        {"appVersion", DeviceMeta::appVersion().toStdString()},
        {"osVersion", DeviceMeta::osVersion().toStdString()},
        {"deviceModel", DeviceMeta::deviceModel().toStdString()},
        {"deviceId", DeviceMeta::deviceId().toStdString()},
        {"buildChannel", BuildChannel::name(isDevChannel_()).toStdString()},
        {"events", std::move(sent)},
    };
    qv::HttpRequest request = qv::HttpRequest::jsonPost(url, body, kUploadTimeout);

    quorvaneDebugLog(QStringLiteral("error: 上传报错批次 %1 条(base=%2)").arg(events.size()).arg(settings_.uploadBase));
    // The reply arrives on ioQueue_ through the gate, so the handler may touch queue state. The
    // batch travels with it so that the verdict applies to exactly the files that were sent,
    // whatever has been queued meanwhile.
    services_.http.send(std::move(request), *replies_,
                        // `gate` keeps the executor the reply is posted through alive until then.
                        [this, gate = replies_, batch = std::move(events),
                         completion = std::move(completion)](qv::Result<qv::HttpResponse> reply) mutable {
                            applyVerdictLocked(classify(reply), batch, std::move(completion));
                        });
}

// Success deletes the sent files and goes on with the next batch, passing completion along so that
// it runs once at the end of the whole pass. Failure or refusal ends the pass and records attempts
// in each file, which lets the count survive a restart.
void ErrorReporter::applyVerdictLocked(const UploadVerdict &verdict, const std::vector<PendingEvent> &batch,
                                       std::function<void()> completion)
{
    Q_ASSERT(ioQueue_.isCurrent());
    using Kind = UploadVerdict::Kind;
    if (verdict.kind == Kind::accepted) {
        for (const PendingEvent &event : batch)
            ErrorEventStore::remove(event.path);
        quorvaneDebugLog(QStringLiteral("error: 报错批次已上传并出队 %1 条").arg(batch.size()));
        uploadLoopLocked(std::move(completion));
        return;
    }
    // Rewritten at the file it was read from, every other key (lastSeenAt too) unchanged.
    std::int64_t highestAttempts = 0;
    std::optional<int> wait;
    for (const PendingEvent &event : batch) {
        Json dict = event.dict;
        // A refusal jumps straight to 6, beyond the sending limit. A failure adds one to at most
        // 5: 0 becomes 1, and 5 becomes 6, after which pendingEventsLocked passes the event over.
        const std::int64_t attempts =
            verdict.kind == Kind::refused
                ? kRefusedAttempts
                : std::min<std::int64_t>(qv::json::int64(dict, "attempts").value_or(0), kMaxAttemptsSent) + 1;
        dict["attempts"] = attempts;
        writeEventLocked(dict, event.path, event.id);
        highestAttempts = std::max(highestAttempts, attempts);
        // The range test protects the table index, since a file could hold a negative count.
        // Attempt 1 uses entry 0 and attempt 5 uses entry 4. The batch waits for the shortest
        // delay among its events, and no delay remains when all have run out.
        if (verdict.kind == Kind::failed && attempts >= 1 && attempts <= kMaxAttemptsSent) {
            const int seconds = ErrorReporterLogic::retryBackoffSeconds[std::size_t(attempts - 1)];
            wait = std::min(wait.value_or(seconds), seconds);
        }
    }
    if (verdict.kind == Kind::refused) {
        quorvaneDebugLog(QStringLiteral("error: 服务端未接收报错(%1),留本地不再重试 %2 条")
                             .arg(verdict.reason, QString::number(batch.size())));
        finishUploadLocked(completion, std::nullopt);
        return;
    }
    quorvaneDebugLog(QStringLiteral("error: 报错批次上传失败(%1) → 最多第 %2 次失败,%3")
                         .arg(verdict.reason, QString::number(highestAttempts),
                              wait ? QStringLiteral("%1s 后重试").arg(*wait) : QStringLiteral("不再自动重试,留本地")));
    finishUploadLocked(completion, wait);
}

// Clears the in-flight flag before completion runs, so a pass requested from there is not turned
// away by it.
void ErrorReporter::finishUploadLocked(const std::function<void()> &completion, std::optional<int> retryAfterSeconds)
{
    uploadInFlight_ = false;
    if (completion)
        completion();
    if (!retryAfterSeconds || retryScheduled_)
        return; // only one retry is ever pending
    retryScheduled_ = true;
    afterLocked(std::chrono::seconds(*retryAfterSeconds), [this] {
        // Cleared before the pass starts, so that if this retry fails too it can schedule the next
        // one.
        retryScheduled_ = false;
        startPassLocked({});
    });
}

// Separates failures worth retrying from a deliberate refusal. Only "stored": false, inside a 2xx
// reply with code 0, counts as refused; transport errors, other statuses, malformed bodies and
// non-zero codes are failures and go through the backoff.
ErrorReporter::UploadVerdict ErrorReporter::classify(const qv::Result<qv::HttpResponse> &reply)
{
    using Kind = UploadVerdict::Kind;
    if (!reply)
        return {Kind::failed, QStringLiteral("transport: ") + reply.error().message};
    if (reply->status < 200 || reply->status > 299)
        return {Kind::failed, QStringLiteral("http %1").arg(reply->status)};
    const auto body = qv::json::parse(reply->body);
    if (!body || !body->is_object())
        return {Kind::failed, QStringLiteral("invalid json")};
    const auto code = body->find("code");
    if (code == body->end() || !code->is_number_integer())
        return {Kind::failed, QStringLiteral("code=-")};
    if (*code != 0)
        return {Kind::failed, QStringLiteral("code=") + QString::fromStdString(code->dump())};
    const auto data = body->find("data");
    if (data == body->end() || !data->is_object())
        return {Kind::failed, QStringLiteral("missing data.stored")};
    const auto stored = data->find("stored");
    if (stored != data->end() && stored->is_boolean() && !stored->get<bool>())
        return {Kind::refused, qv::json::qstring(*data, "reason").value_or(QStringLiteral("stored=false"))};
    // With code 0 and a data object, a missing "stored", true, or a count such as 3 is accepted. A
    // negative number, a string or null falls through to a failure.
    const bool accepted = stored == data->end() || stored->is_boolean() ||
                          (stored->is_number() && qv::json::toInt64(*stored).value_or(-1) >= 0);
    if (accepted)
        return {Kind::accepted, QString()};
    return {Kind::failed, QStringLiteral("missing data.stored")};
}

// ---- self-check ----

bool ErrorReporter::waitForQueuedWork(std::chrono::milliseconds timeout)
{
    auto done = std::make_shared<std::binary_semaphore>(0);
    ioQueue_.post([done] { done->release(); });
    return done->try_acquire_for(timeout);
}

// Reads the directory on the calling thread, not through ioQueue_, so wait for queued work first
// if the result must include recent reports. The count covers all event files, while unreadable
// ones get no line of their own.
QString ErrorReporter::queueSummary() const
{
    QStringList paths = store_.eventFilePaths();
    std::sort(paths.begin(), paths.end(),
              [](const QString &a, const QString &b) { return QFileInfo(a).fileName() < QFileInfo(b).fileName(); });
    const QString prefix = QStringLiteral("Quorvane: errorReportSelfCheck ");
    QStringList lines {
        prefix + QStringLiteral("root=%1 上传base=%2 channel=%3")
                     .arg(store_.root(), settings_.uploadBase, BuildChannel::name(isDevChannel_())),
        prefix + QStringLiteral("队列 %1 条").arg(paths.size()),
    };
    for (const QString &path : paths) {
        const auto event = ErrorEventStore::readObject(path);
        if (!event)
            continue;
        const auto text = [&](std::string_view key) {
            return qv::json::qstring(*event, key).value_or(QStringLiteral("-"));
        };
        lines << prefix + QLatin1Char('[') +
                     qv::json::qstring(*event, "clientReportId").value_or(QFileInfo(path).fileName()) +
                     QStringLiteral("] category=") + text("category") + QStringLiteral(" type=") +
                     text("exceptionType") + QStringLiteral(" eventCount=") +
                     QString::number(qv::json::int64(*event, "eventCount").value_or(1)) + QStringLiteral(" attempts=") +
                     QString::number(qv::json::int64(*event, "attempts").value_or(0)) + QStringLiteral(" fp=") +
                     text("fingerprint");
    }
    return lines.join(QLatin1Char('\n'));
}

// The refusals come first and change nothing, so a mistaken start neither writes samples to a real
// queue nor sends them to production. A true result means the check ran, not that the upload
// succeeded; that shows in the printed queue and attempt counts.
bool ErrorReporter::runSelfCheck(const QString &mode)
{
    if (mode != QLatin1String("enqueue") && mode != QLatin1String("check")) {
        print(QStringLiteral("Quorvane: 未知的 -errorReportSelfCheck 模式 %1(支持 enqueue|check)").arg(mode));
        return false;
    }
    if (!settings_.rootWasExplicit) {
        print(QStringLiteral("Quorvane: error-report-self-check 拒绝执行:必须显式给 -errorRoot/QUORVANE_ERROR_ROOT"));
        return false;
    }
    const QString base = settings_.uploadBase.toLower();
    const auto names = [&base](const char *marker) {
        // An empty marker counts as no match, because contains is true for an empty text and would
        // refuse every base.
        return *marker && base.contains(QString::fromUtf8(marker).toLower());
    };
    if (!settings_.uploadBaseWasExplicit || names(BuildConfig::productionHostDomain) ||
        names(BuildConfig::productionHostLabel)) {
        print(QStringLiteral("Quorvane: error-report-self-check "
                             "拒绝执行:必须显式给非生产上传地址(-errorUploadBase/QUORVANE_ERROR_UPLOAD_BASE)"));
        return false;
    }
    if (!isDevChannel_()) {
        print(QStringLiteral("Quorvane: error-report-self-check 拒绝执行:必须用 dev 渠道(-buildChannel dev / "
                             "QUORVANE_BUILD_CHANNEL=dev)"));
        return false;
    }
    // Set before install so that the passes started by the samples see it. It is never cleared, so
    // consent stays bypassed for the life of this reporter.
    bypassConsentForSelfCheck_ = true;
    install();

    // The two reports below differ only in context, so they share a fingerprint and the second
    // should raise the count of the first. The page query and the phone field give the sanitizers
    // something to work on.
    const QString message = QStringLiteral("自检报错 A(同一指纹不应重复入队)");
    const QString page = QStringLiteral("self_check/sample?token=SELF_CHECK_TOKEN");
    report(ErrorCategory::ui, message, QStringLiteral("SelfCheck"), page,
           Json {{"case", "a"}, {"phone", "13800138000"}});
    report(ErrorCategory::ui, message, QStringLiteral("SelfCheck"), page, Json {{"case", "b"}});
    reportBusinessFailure(30011, QStringLiteral("课程未开始(预期失败,不应入队)"), ErrorCategory::join,
                          QStringLiteral("self_check"));
    waitForQueuedWork(std::chrono::seconds(5));
    QString summary = queueSummary();

    if (mode == QLatin1String("check")) {
        auto uploaded = std::make_shared<std::binary_semaphore>(0);
        uploadPendingIfAllowed([uploaded] { uploaded->release(); });
        // Waits 20 seconds, five more than the request timeout, so a request that times out can
        // still report back. The queue is then read again to show the state after the upload.
        uploaded->try_acquire_for(kUploadTimeout + std::chrono::seconds(5));
        summary = queueSummary();
    }
    print(summary);
    return true;
}
