#pragma once

#include "app/Classroom/ShareResumeInfo.h"

#include <optional>

namespace qv {
class UserDefaults;
}

// The one share resume record, kept as compact JSON bytes in the user defaults. No state of its
// own; removing the record is deleting the key. Main thread only.
namespace ShareResumeStore {

inline constexpr const char *kKey = "quorvane.shareResume";

// Replaces the stored record; when the record cannot be encoded the stored one stays.
void save(const ShareResumeInfo &info, qv::UserDefaults &defaults);
void save(const ShareResumeInfo &info);
// Nothing when the key holds no data or bytes that are not a complete, well-typed record; never
// changes what is stored.
std::optional<ShareResumeInfo> load(const qv::UserDefaults &defaults);
std::optional<ShareResumeInfo> load();

} // namespace ShareResumeStore
