/*
 * Keeps a short list of ids in the user defaults under one key. store reads the old list through
 * stored, so blank and non-string entries disappear with the next write.
 */
#include "app/Home/HomeParticipantIds.h"

#include "platform/base/UserDefaults.h"

namespace HomeParticipantIds {

QStringList stored(const qv::UserDefaults &defaults)
{
    QStringList ids;
    const auto array = defaults.array(QString::fromLatin1(kKey));
    if (!array)
        return ids;
    for (const auto &entry : *array) {
        if (!entry.is_string())
            continue;
        const QString id = qv::json::toQString(entry.get<std::string>()).trimmed();
        if (!id.isEmpty())
            ids << id;
        // Counts kept ids only, so skipped entries use up no place.
        if (ids.size() == kKept)
            break;
    }
    return ids;
}

void store(qv::UserDefaults &defaults, const QString &id)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        return;
    QStringList ids = stored(defaults);
    // With A, B, C stored, storing C gives C, A, B. A new id on a full list makes six, and the
    // write below drops the oldest.
    ids.removeAll(trimmed);
    ids.prepend(trimmed);
    qv::json::Json array = qv::json::Json::array();
    for (const QString &entry : ids.mid(0, kKept))
        array.push_back(qv::json::toStd(entry));
    defaults.setArray(QString::fromLatin1(kKey), array);
}

} // namespace HomeParticipantIds
