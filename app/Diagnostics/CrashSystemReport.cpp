/*
 * Turns the text of one system crash report into a flat CrashSystemReport. The parser splits the
 * text into header and body, then fills each field from the exception, termination, thread and
 * image data, with helpers that treat absent or ill-typed JSON as empty. No state is kept and no
 * file is opened: the caller supplies path, text and time. The file name filter is independent of
 * parsing.
 */
#include "app/Diagnostics/CrashSystemReport.h"

#include "platform/base/Json.h"

#include <QStringList>

namespace {

using qv::json::Json;

constexpr int kMaxFrames = 80;

// Invalid JSON and valid JSON of another type both become an empty object, so callers can look up
// keys without checking first.
Json objectOrEmpty(const QString &text)
{
    auto parsed = qv::json::parse(text.toUtf8());
    return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

// The pointer leads into `object` and is usable only while that object lives unchanged.
const Json *member(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Text unchanged, anything else in its JSON form.
QString textForm(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    const auto dumped = qv::json::dump(value);
    return dumped ? QString::fromStdString(*dumped) : QString();
}

// One element of another type disqualifies the whole list, while an empty array passes, so callers
// must still check the size before indexing.
bool isListOfObjects(const Json *value)
{
    return value && value->is_array() &&
           std::all_of(value->begin(), value->end(), [](const Json &e) { return e.is_object(); });
}

} // namespace

bool CrashSystemReport::isCandidateName(const QString &fileName)
{
    if (!fileName.startsWith(QLatin1String("Quorvane")))
        return false;
    // The prefix must match in letter case, the extension need not: "Quorvane-1.IPS" passes,
    // "quorvane-1.ips" does not.
    const QString suffix = fileName.mid(fileName.lastIndexOf(QLatin1Char('.')) + 1).toLower();
    return fileName.contains(QLatin1Char('.')) && (suffix == QLatin1String("ips") || suffix == QLatin1String("crash"));
}

CrashSystemReport CrashSystemReport::parse(const QString &path, const QString &text, std::int64_t mtimeMs)
{
    const qsizetype newline = text.indexOf(QLatin1Char('\n'));
    const Json header = objectOrEmpty(newline < 0 ? text : text.left(newline));
    Json body = newline < 0 ? Json::object() : objectOrEmpty(text.mid(newline + 1));
    // A document spread over several lines usually starts with a bare "{", so neither piece parses
    // and the whole text becomes the body, with an empty header. A one-line document serves as
    // both header and body.
    if (body.empty())
        body = objectOrEmpty(text);

    CrashSystemReport hit;
    hit.path = path;
    hit.occurredAtMs = mtimeMs;
    hit.text = text;
    // The range is checked before narrowing, since a truncated pid could match an unrelated
    // process; out of range leaves the field unset.
    if (const auto pid = qv::json::int64(body, "pid"); pid && *pid >= INT32_MIN && *pid <= INT32_MAX)
        hit.pid = std::int32_t(*pid);

    const Json *exceptionValue = member(body, "exception");
    const Json exception = exceptionValue && exceptionValue->is_object() ? *exceptionValue : Json::object();
    if (const auto type = qv::json::qstring(exception, "type"))
        hit.exceptionType = *type;
    else if (const auto bugType = qv::json::qstring(header, "bug_type"))
        hit.exceptionType = QStringLiteral("bug_type ") + *bugType;
    else
        hit.exceptionType = QStringLiteral("native crash");

    // Absent parts leave no gap: codes "0x1" and signal "SIGSEGV" without a termination give
    // "codes=0x1 signal=SIGSEGV".
    QStringList parts;
    if (const Json *codes = member(exception, "codes"))
        parts << QStringLiteral("codes=") + textForm(*codes);
    if (const Json *signal = member(exception, "signal"))
        parts << QStringLiteral("signal=") + textForm(*signal);
    if (const Json *termination = member(body, "termination"); termination && termination->is_object()) {
        if (const Json *code = member(*termination, "code"))
            parts << QStringLiteral("termination=") + textForm(*code);
        if (const Json *ns = member(*termination, "namespace"))
            parts << QStringLiteral("namespace=") + textForm(*ns);
    }
    hit.exceptionMessage = parts.join(QLatin1Char(' '));

    const std::int64_t faulting = qv::json::int64(body, "faultingThread").value_or(0);
    const Json *threads = member(body, "threads");
    const Json *frames = nullptr;
    if (isListOfObjects(threads)) {
        const std::int64_t count = std::int64_t(threads->size());
        // An index outside the list falls back to the first thread: 5 with three threads gives 0.
        // With an empty list 0 is still not below the count, so the next check skips the lookup.
        const std::int64_t index = faulting >= 0 && faulting < count ? faulting : 0;
        if (index < count) {
            const Json *list = member((*threads)[std::size_t(index)], "frames");
            frames = isListOfObjects(list) ? list : nullptr;
        }
        hit.thread = QStringLiteral("faultingThread %1").arg(index);
    } else {
        hit.thread = QStringLiteral("faultingThread %1").arg(faulting);
    }

    const Json *imagesValue = member(body, "usedImages");
    const Json images = isListOfObjects(imagesValue) ? *imagesValue : Json::array();
    QStringList lines;
    if (frames) {
        for (std::size_t i = 0; i < frames->size() && i < std::size_t(kMaxFrames); ++i) {
            const Json &frame = (*frames)[i];
            QString image = QStringLiteral("?");
            // An index outside the image list, or an image without a name, keeps the "?".
            if (const auto index = qv::json::int64(frame, "imageIndex");
                index && *index >= 0 && std::size_t(*index) < images.size())
                image = qv::json::qstring(images[std::size_t(*index)], "name").value_or(image);
            const Json *offset = member(frame, "imageOffset");
            const auto symbol = qv::json::qstring(frame, "symbol");
            const auto location = qv::json::int64(frame, "symbolLocation");
            if (symbol && !symbol->isEmpty()) {
                // Image and symbol go into one arg call, which substitutes both in a single pass,
                // so a "%3" inside an image name is not taken for a placeholder. Frame 0 in "App"
                // with symbol "main" and location 12 reads "0 App main + 12".
                QString line = QStringLiteral("%1 %2 %3").arg(i).arg(image, *symbol);
                if (location)
                    line += QStringLiteral(" + %1").arg(*location);
                lines << line;
            } else {
                // Without a symbol the image offset identifies the spot, as in "0 App + 4096".
                lines
                    << QStringLiteral("%1 %2 + %3").arg(i).arg(image, offset ? textForm(*offset) : QStringLiteral("?"));
            }
        }
    }
    hit.stackText = lines.join(QLatin1Char('\n'));
    // Versions are looked up in the header alone, so they stay unset when the first line is not a
    // JSON object by itself.
    hit.appVersion = qv::json::qstring(header, "app_version");
    hit.osVersion = qv::json::qstring(header, "os_version");
    return hit;
}
