#pragma once

#include "app/Diagnostics/ErrorCategory.h"
#include "platform/base/Json.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// One queued event file as the queue limits see it.
struct ErrorQueueEntryMeta {
    QString id;                    // the event's clientReportId
    std::int64_t bytes = 0;        // the file's size
    std::int64_t occurredAtMs = 0; // when the event occurred, ms since 1970

    bool operator==(const ErrorQueueEntryMeta &) const = default;
};

// The stateless rules that shape a non-fatal error event before it is stored and sent: redaction
// of secrets and personal data, clipping, page and context cleaning, and the fingerprint under
// which equal errors are counted together. Every function is pure and safe on any thread.
namespace ErrorReporterLogic {

// Business result codes that are expected outcomes, never reported as faults.
inline constexpr std::array<std::int64_t, 26> expectedBusinessCodes {
    30010, 30011, 30018, 30021, 30022, 30023, 30025, 30029, 50003, 50004, 50005, 50007, 50009,
    50010, 50013, 50015, 50021, 50025, 50033, 50034, 50035, 50036, 50037, 50038, 50039, 50040,
};
// Seconds to wait before retrying an event whose upload failed, by its attempt count (1 to 5).
inline constexpr std::array<int, 5> retryBackoffSeconds {2, 10, 60, 300, 1800};

bool isExpectedBusinessCode(std::int64_t code);

// Bearer tokens, JWTs, URL queries, e-mail addresses and mainland mobile numbers replaced.
QString redact(const QString &text);
// The text, or only its last `maxBytes` UTF-8 bytes; a character cut at the start becomes U+FFFD.
QString tailClip(const QString &text, qsizetype maxBytes);
// A short page name: a URL's path (else its host), otherwise the text before "?" or "#";
// redacted and at most 255 characters.
QString sanitizePage(const QString &page);
// The line that stands for a stack: the second non-blank line, else the only one.
QString firstStackFrame(const QString &stack);
// Numbers, hex literals and UUIDs become "#", whitespace collapses, lower case, `limit` characters.
QString normalize(const QString &text, qsizetype limit);
// 32 lower-case hex digits of the SHA-1 over the normalised parts. Texts must already be cleaned.
QString fingerprint(const QString &platform, ErrorCategory category, const QString &exceptionType,
                    const QString &message, const QString &stack, const QString &page);
// A context that always serialises: keys redacted and cut to 64 characters, texts redacted, other
// values kept or described; replaced by a "_truncated" note when its JSON exceeds 8192 bytes.
qv::json::Json sanitizeContext(const qv::json::Json &context);
// The event with its bookkeeping keys "attempts" and "lastSeenAt" set.
qv::json::Json eventFilePayload(qv::json::Json event, std::int64_t attempts, std::int64_t lastSeenAtMs);
// Which entries to delete, oldest first, until at most `maxCount` entries and `maxBytes` remain.
std::vector<QString> queueEntriesToDrop(std::vector<ErrorQueueEntryMeta> entries, std::size_t maxCount,
                                        std::int64_t maxBytes);

} // namespace ErrorReporterLogic
