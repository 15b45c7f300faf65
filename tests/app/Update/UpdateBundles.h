#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>

#include <cstdint>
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

// One tar record written by hand, for what libarchive's writers never produce: pax headers ('g',
// 'x') standing before an entry, a header that declares more bytes than follow.
struct Record {
    char type;                      // '0' file, '5' directory, 'g' or 'x' pax header, '2' link, '3' device
    QByteArray name;                // stored name
    QByteArray content;             // a file's or pax header's bytes, a link's target
    std::int64_t declaredSize = -1; // the header's size when it is not what follows
};
// A pax header record ('g' global, 'x' for the next entry) giving `path`.
Record paxPath(char type, const QByteArray &path);
// The files and directories of the package at `path`, in order; empty when it cannot be read.
std::vector<Record> readRecords(const QString &path);
// A .tgz of exactly `records`, closed as tar closes an archive.
bool writeRecords(const QString &path, const std::vector<Record> &records);

// What a server holding one package of the running bundle's signer can build: each entry of
// `signedPackage` behind a pax global header that moves it under decoy/, then each entry of
// `otherPackage`, its top folder named stash/, behind one that gives it the bundle's place. A reader
// that passes over global headers sees the signed bundle; GNU tar, which applies each to the
// entries after it, extracts the other one as the bundle.
bool writeDifferential(const QString &path, const QString &signedPackage, const QString &otherPackage);

QString readAll(const QString &path);

} // namespace qv::test::update
