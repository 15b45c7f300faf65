#pragma once

#include "platform/base/Result.h"

#include <QString>

#include <cstdint>

// The .tgz form of an application bundle directory: a gzip-compressed GNU tar of one top-level
// directory, names stored as UTF-8 bytes.
namespace BundleArchive {

struct Limits {
    std::int64_t entries = 100000;
    std::int64_t bytes = std::int64_t {4} << 30;
};

// Archives `directory` (files and directories only; a link or special file is refused) as
// "<its file name>/…" into `archivePath`, written aside and renamed.
qv::Result<void> pack(const QString &directory, const QString &archivePath);

// Extracts into the existing, empty `destination`, entry by entry: only relative names without "."
// or ".." parts, only regular files and directories, each behind its own header record and at most
// a GNU long name (no pax header, global or not), no name twice, at most `limits`. Modes keep
// their owner/group/other read and execute bits plus the owner's write bit. The error's message
// names the refused entry; what was written before it stays for the caller to remove.
qv::Result<void> unpack(const QString &archivePath, const QString &destination, const Limits &limits = {});

} // namespace BundleArchive
