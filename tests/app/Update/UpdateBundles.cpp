#include "tests/app/Update/UpdateBundles.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace qv::test::update {

bool makeKey(const QString &path)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                              QStringLiteral("ed25519"), QStringLiteral("-out"), path});
    return openssl.waitForFinished(20000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

QString makeBundle(const QString &root, const QString &id, const QString &version, const QString &startLog,
                   const QString &name)
{
    const QString bundle = root + QLatin1Char('/') + name;
    QDir().mkpath(bundle + QStringLiteral("/bin"));
    QDir().mkpath(bundle + QStringLiteral("/lib"));
    QFile info(bundle + QStringLiteral("/bundle.json"));
    info.open(QIODevice::WriteOnly);
    info.write(QStringLiteral(R"({"id":"%1","version":"%2"})").arg(id, version).toUtf8());
    info.close();
    QFile library(bundle + QStringLiteral("/lib/libquorvane.so"));
    library.open(QIODevice::WriteOnly);
    library.write(QByteArray(4096, 'v') + version.toUtf8());
    library.close();
    QFile stub(bundle + QStringLiteral("/bin/QuorvaneMacApp"));
    stub.open(QIODevice::WriteOnly);
    stub.write("#!/bin/sh\necho '" + version.toUtf8() + "' >> '" + startLog.toUtf8() + "'\n");
    stub.close();
    QFile::setPermissions(stub.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    return bundle;
}

QString updatepack(const QString &bundle, const QString &key, const QString &package)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVANE_UPDATE_SIGNING_KEY"), key);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral(QUORVANE_UPDATEPACK), {bundle, package});
    // A bundle holding the real executable (with its debug information) packs in seconds alone and
    // takes far longer beside the whole suite.
    if (!tool.waitForFinished(180000) || tool.exitCode() != 0)
        return {};
    const auto match =
        QRegularExpression(QStringLiteral("^sha256 ([0-9a-f]{64})$"), QRegularExpression::MultilineOption)
            .match(QString::fromLatin1(tool.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1) : QString();
}

bool writeArchive(const QString &path, const std::vector<Entry> &entries)
{
    archive *writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_gnutar(writer);
    bool ok = archive_write_open_filename(writer, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const Entry &e : entries) {
        if (!ok)
            break;
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.constData());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, e.type == AE_IFDIR ? 0755 : 0644);
        if (!e.hardlink.isEmpty())
            archive_entry_set_hardlink(entry, e.hardlink.constData());
        if (e.type == AE_IFLNK)
            archive_entry_set_symlink(entry, e.content.constData());
        if (e.type == AE_IFCHR)
            archive_entry_set_rdev(entry, makedev(1, 3));
        const bool data = e.type == AE_IFREG && e.hardlink.isEmpty();
        archive_entry_set_size(entry, data ? e.content.size() : 0);
        ok = archive_write_header(writer, entry) == ARCHIVE_OK &&
             (!data || archive_write_data(writer, e.content.constData(), e.content.size()) == e.content.size());
        archive_entry_free(entry);
    }
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    return ok;
}

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace qv::test::update
