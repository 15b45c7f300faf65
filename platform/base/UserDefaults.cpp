/*
 * Keeps the preferences as one JSON object in memory, read when the store is built and written out
 * whole on a change. The typed getters go through typed(), which copies a value out under the
 * lock. The setters go through store(), which checks the value, then updates the object and writes
 * the file under the same lock. changed() is emitted only after the lock is released, so a
 * directly connected slot can call back into the store.
 */
#include "platform/base/UserDefaults.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Paths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace qv {
namespace {

constexpr const char *kBool = "bool";
constexpr const char *kInteger = "integer";
constexpr const char *kDouble = "double";
constexpr const char *kString = "string";
constexpr const char *kData = "data";
constexpr const char *kArray = "array";
constexpr const char *kDictionary = "dictionary";

// Every entry is {"type": text, "value": any}; a store holding anything else is unreadable.
bool wellFormed(const json::Json &values)
{
    // A single bad entry condemns the whole object; an object with no entries passes.
    if (!values.is_object())
        return false;
    for (const json::Json &entry : values)
        if (!entry.is_object() || !json::string(entry, "type") || !entry.contains("value"))
            return false;
    return true;
}

QString standardPath()
{
    // Without a configuration directory the file lands in the current working directory.
    const auto dir = paths::config();
    return (dir ? *dir : QStringLiteral(".")) + QStringLiteral("/defaults.json");
}

} // namespace

UserDefaults::UserDefaults(QString filePath)
    : filePath_(std::move(filePath))
{
    load();
}

UserDefaults &UserDefaults::standard()
{
    // Never deleted, so code that runs during static destruction can still use the store.
    static UserDefaults *defaults = new UserDefaults(standardPath());
    return *defaults;
}

// Runs only from the constructor, before another thread can hold the object, so it takes no lock.
// A missing file is a normal first start: entries_ stays empty and nothing is moved aside.
void UserDefaults::load()
{
    if (!QFileInfo::exists(filePath_))
        return;
    auto parsed = json::readFile(filePath_);
    if (parsed && parsed->is_object()) {
        const auto values = parsed->find("values");
        if (values != parsed->end() && wellFormed(*values)) {
            entries_ = std::move(*values);
            return;
        }
    }
    // Keep the unreadable file for inspection rather than overwrite it with an empty store.
    const QString aside =
        filePath_ + QStringLiteral(".unreadable-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    QFile::rename(filePath_, aside);
    quorvaneDebugLog(QStringLiteral("defaults: unreadable store moved to ") + aside);
}

// The caller must hold lock_. A failed write is logged and not reported back; entries_ keeps the
// change, and the next change writes the whole store again.
void UserDefaults::persistLocked()
{
    const QFileInfo info(filePath_);
    paths::ensureDirectory(info.absolutePath());
    const auto written = json::writeFileAtomic(filePath_, json::Json {{"version", 1}, {"values", entries_}});
    if (!written)
        quorvaneDebugLog(QStringLiteral("defaults: write failed: ") + written.error().message);
}

std::optional<json::Json> UserDefaults::typed(const QString &key, const char *type) const
{
    std::lock_guard guard(lock_);
    // Only non-throwing accessors: an exception escaping to terminate would leave the lock held
    // for the crash capture, which reads the defaults too.
    const auto it = entries_.find(key.toStdString());
    // A missing key and a key stored under another type look the same to the caller.
    if (it == entries_.end() || json::string(*it, "type") != type)
        return std::nullopt;
    const auto value = it->find("value");
    if (value == it->end())
        return std::nullopt;
    return *value;
}

void UserDefaults::store(const QString &key, const char *type, json::Json value)
{
    // Checked before entries_ is touched: the file is written whole, so one value that cannot be
    // serialised could block the writes of other keys too.
    if (!json::dump(value)) {
        quorvaneDebugLog(QStringLiteral("defaults: refused value without a JSON form for ") + key);
        return;
    }
    {
        std::lock_guard guard(lock_);
        json::Json entry {{"type", type}, {"value", std::move(value)}};
        // For a new key this inserts a null, which differs from any entry object, so the first
        // store is written. The type is part of the comparison: setting 1 as an integer and then
        // 1.0 as a double is a change.
        json::Json &stored = entries_[key.toStdString()];
        // Writing the same value again leaves the file as it is: each write waits for the disk.
        if (stored != entry) {
            stored = std::move(entry);
            persistLocked();
        }
    }
    // Emitted even when the value was the same and nothing was written. It must stay outside the
    // guarded block: lock_ is not recursive, and a slot reading a preference would deadlock.
    emit changed(key);
}

std::optional<bool> UserDefaults::boolean(const QString &key) const
{
    const auto v = typed(key, kBool);
    return v && v->is_boolean() ? std::optional<bool>(v->get<bool>()) : std::nullopt;
}

std::optional<std::int64_t> UserDefaults::integer(const QString &key) const
{
    const auto v = typed(key, kInteger);
    return v ? json::toInt64(*v) : std::nullopt;
}

std::optional<double> UserDefaults::number(const QString &key) const
{
    const auto v = typed(key, kDouble);
    // Any JSON number will do here, so a "double" entry whose value appears in the file as 2 reads
    // as 2.0.
    return v && v->is_number() ? std::optional<double>(v->get<double>()) : std::nullopt;
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const auto v = typed(key, kString);
    return v && v->is_string() ? std::optional<QString>(json::toQString(v->get<std::string>())) : std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const auto v = typed(key, kData);
    if (!v || !v->is_string())
        return std::nullopt;
    const std::string &b64 = v->get_ref<const std::string &>();
    // Decodes with Qt's default options, which skip characters outside the base64 alphabet instead
    // of failing.
    return QByteArray::fromBase64(QByteArray(b64.data(), qsizetype(b64.size())));
}

std::optional<json::Json> UserDefaults::array(const QString &key) const
{
    return typed(key, kArray);
}
std::optional<json::Json> UserDefaults::dictionary(const QString &key) const
{
    return typed(key, kDictionary);
}

bool UserDefaults::contains(const QString &key) const
{
    // Ignores the type, so this can be true while a getter for another type gives nothing.
    std::lock_guard guard(lock_);
    return entries_.contains(key.toStdString());
}

void UserDefaults::setBoolean(const QString &key, bool value)
{
    store(key, kBool, value);
}
void UserDefaults::setInteger(const QString &key, std::int64_t value)
{
    store(key, kInteger, value);
}
void UserDefaults::setNumber(const QString &key, double value)
{
    store(key, kDouble, value);
}
void UserDefaults::setString(const QString &key, const QString &value)
{
    store(key, kString, value.toStdString());
}
void UserDefaults::setData(const QString &key, const QByteArray &value)
{
    // JSON strings must be valid UTF-8, which raw bytes need not be; base64 is plain ASCII.
    store(key, kData, value.toBase64().toStdString());
}

void UserDefaults::setArray(const QString &key, const json::Json &value)
{
    // A refusal leaves the earlier value in place and emits nothing.
    if (!value.is_array()) {
        quorvaneDebugLog(QStringLiteral("defaults: refused non-array value for ") + key);
        return;
    }
    store(key, kArray, value);
}

void UserDefaults::setDictionary(const QString &key, const json::Json &value)
{
    if (!value.is_object()) {
        quorvaneDebugLog(QStringLiteral("defaults: refused non-object value for ") + key);
        return;
    }
    store(key, kDictionary, value);
}

void UserDefaults::remove(const QString &key)
{
    {
        std::lock_guard guard(lock_);
        // Removing an absent key neither writes the file nor emits changed().
        if (entries_.erase(key.toStdString()) == 0)
            return;
        persistLocked();
    }
    emit changed(key);
}

} // namespace qv
