#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>

#include <vector>

// Bundle directories and packages for the installer's tests: real keys from the openssl tool, real
// signatures and packages from tools/updatepack, hostile archives written entry by entry.
namespace qv::test::update {

inline const QString kAppName = QStringLiteral("青岚书苑.app");

// An Ed25519 private key in PEM at `path`; false when the openssl tool failed.
bool makeKey(const QString &path);

// `root`/青岚书苑.app with bundle.json (`id`, `version`) and bin/QuorvaneMacApp, a shell stub that
// appends "<version>" to `startLog` when run.
QString makeBundle(const QString &root, const QString &id, const QString &version, const QString &startLog,
                   const QString &name = kAppName);

// Signs `bundle` in place with `key` and writes the package; the package's digest, empty on failure.
QString updatepack(const QString &bundle, const QString &key, const QString &package);

struct Entry {
    QByteArray name;
    mode_t type;         // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFCHR
    QByteArray content;  // a file's bytes, a link's target
    QByteArray hardlink; // when set, a hard link to this name
};
// A .tgz holding exactly `entries`, in this order.
bool writeArchive(const QString &path, const std::vector<Entry> &entries);

QString readAll(const QString &path);

} // namespace qv::test::update
