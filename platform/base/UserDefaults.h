#pragma once

#include "platform/base/Json.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <mutex>
#include <optional>

namespace qv {

// Typed persistent preferences: one JSON file, owner-only, replaced atomically on every change.
// Each value keeps its type (bool, integer, double, string, data, array, dictionary): reading a
// key as another type gives nothing, and no read throws. Thread-safe. A file that cannot be read,
// or whose entries are not {"type": text, "value": ...}, is moved aside (never overwritten) and the
// store starts empty.
class UserDefaults final : public QObject {
    Q_OBJECT
public:
    explicit UserDefaults(QString filePath);

    // The process-wide store at $XDG_CONFIG_HOME/Quorvane/defaults.json.
    static UserDefaults &standard();

    std::optional<bool> boolean(const QString &key) const;
    std::optional<std::int64_t> integer(const QString &key) const;
    std::optional<double> number(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    std::optional<json::Json> array(const QString &key) const;
    std::optional<json::Json> dictionary(const QString &key) const;
    bool contains(const QString &key) const;

    void setBoolean(const QString &key, bool value);
    void setInteger(const QString &key, std::int64_t value);
    void setNumber(const QString &key, double value);
    void setString(const QString &key, const QString &value);
    void setData(const QString &key, const QByteArray &value);
    // Non-array or non-object values are refused (logged) so the types stay apart.
    void setArray(const QString &key, const json::Json &value);
    void setDictionary(const QString &key, const json::Json &value);
    void remove(const QString &key);

    const QString &filePath() const { return filePath_; }

signals:
    // Emitted on the thread that made the change, after it is on disk.
    void changed(const QString &key);

private:
    std::optional<json::Json> typed(const QString &key, const char *type) const;
    void store(const QString &key, const char *type, json::Json value);
    void load();
    void persistLocked();

    QString filePath_;
    mutable std::mutex lock_;
    json::Json entries_ = json::Json::object(); // key -> {"type": ..., "value": ...}
};

} // namespace qv
