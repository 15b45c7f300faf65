/*
 * Moves one resume record between its struct and a single user-defaults key. Saving encodes the
 * record before it writes; loading goes from bytes to JSON to a checked record and gives nothing
 * if a step fails. The overloads without a store use the standard one.
 */
#include "app/Classroom/ShareResumeStore.h"

#include "platform/base/UserDefaults.h"

namespace ShareResumeStore {

void save(const ShareResumeInfo &info, qv::UserDefaults &defaults)
{
    const auto text = qv::json::dump(info.toJson());
    if (!text)
        return;
    defaults.setData(QString::fromLatin1(kKey), QByteArray::fromStdString(*text));
}

void save(const ShareResumeInfo &info)
{
    save(info, qv::UserDefaults::standard());
}

std::optional<ShareResumeInfo> load(const qv::UserDefaults &defaults)
{
    const auto bytes = defaults.data(QString::fromLatin1(kKey));
    if (!bytes)
        return std::nullopt;
    const auto object = qv::json::parse(*bytes);
    if (!object)
        return std::nullopt;
    return ShareResumeInfo::fromJson(*object);
}

std::optional<ShareResumeInfo> load()
{
    return load(qv::UserDefaults::standard());
}

} // namespace ShareResumeStore
