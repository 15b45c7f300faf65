/*
 * Makes the input for update tests: signing keys, small application bundles, packages packed by
 * the real tool, and archives written entry by entry. writeArchive() leaves the headers to
 * libarchive, while writeRecords() lays out each tar header byte by byte so that a test decides
 * exactly what it says. readRecords() turns a package back into records, which writeDifferential()
 * combines with pax headers from paxPath() and hands to writeRecords(). Failure is reported
 * through the return value, as false or as something empty.
 */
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

// Needs the openssl command on the PATH. A program that cannot start, runs over 20 seconds,
// crashes or returns an error gives false; the exit status is checked because an exit code means
// nothing after a crash.
bool makeKey(const QString &path)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                              QStringLiteral("ed25519"), QStringLiteral("-out"), path});
    return openssl.waitForFinished(20000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

// Lays out a bundle with a description, a library and a start script, and returns its path. The
// version goes into all three, so two versions differ in every file.
QString makeBundle(const QString &root, const QString &id, const QString &version, const QString &startLog,
                   const QString &name)
{
    const QString bundle = root + QLatin1Char('/') + name;
    QDir().mkpath(bundle + QStringLiteral("/bin"));
    QDir().mkpath(bundle + QStringLiteral("/lib"));
    QFile info(bundle + QStringLiteral("/bundle.json"));
    info.open(QIODevice::WriteOnly);
    // Both values go into the JSON as they are, so they must not contain quotes or backslashes.
    info.write(QStringLiteral(R"({"id":"%1","version":"%2"})").arg(id, version).toUtf8());
    info.close();
    QFile library(bundle + QStringLiteral("/lib/libquorvane.so"));
    library.open(QIODevice::WriteOnly);
    library.write(QByteArray(4096, 'v') + version.toUtf8());
    library.close();
    QFile stub(bundle + QStringLiteral("/bin/QuorvaneMacApp"));
    stub.open(QIODevice::WriteOnly);
    // Each start appends the version to the log, so a test can read which version ran and how
    // often. Version and path stand in single quotes in the script and must not contain one.
    stub.write("#!/bin/sh\necho '" + version.toUtf8() + "' >> '" + startLog.toUtf8() + "'\n");
    stub.close();
    // The kernel runs the script only with its execute bits set; this gives 0750.
    QFile::setPermissions(stub.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    return bundle;
}

// Packs a bundle with the real tool and returns the SHA-256 that it prints, or an empty string
// when the tool fails or prints none.
QString updatepack(const QString &bundle, const QString &key, const QString &package)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The key reaches the tool through its environment, added to a copy of the test's own so that
    // PATH and the rest remain.
    environment.insert(QStringLiteral("QUORVANE_UPDATE_SIGNING_KEY"), key);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral(QUORVANE_UPDATEPACK), {bundle, package});
    // A bundle holding the real executable (with its debug information) packs in seconds alone and
    // takes far longer beside the whole suite.
    if (!tool.waitForFinished(180000) || tool.exitCode() != 0)
        return {};
    // MultilineOption lets ^ and $ match at each line, so the checksum line is found among other
    // output. It must be exactly 64 lowercase hex digits.
    const auto match =
        QRegularExpression(QStringLiteral("^sha256 ([0-9a-f]{64})$"), QRegularExpression::MultilineOption)
            .match(QString::fromLatin1(tool.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1) : QString();
}

// Writes the entries in the given order and under the names given. The first failure ends the
// loop, but the writer is still closed and freed.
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
        // A hard link is an entry of its file type that names an earlier one; it gets size 0 and
        // no data below.
        if (!e.hardlink.isEmpty())
            archive_entry_set_hardlink(entry, e.hardlink.constData());
        // For a symbolic link the content is the target, stored in the header and not as data.
        if (e.type == AE_IFLNK)
            archive_entry_set_symlink(entry, e.content.constData());
        if (e.type == AE_IFCHR)
            archive_entry_set_rdev(entry, makedev(1, 3));
        const bool data = e.type == AE_IFREG && e.hardlink.isEmpty();
        archive_entry_set_size(entry, data ? e.content.size() : 0);
        // The data is written only after its header was accepted, and a short write counts as a
        // failure.
        ok = archive_write_header(writer, entry) == ARCHIVE_OK &&
             (!data || archive_write_data(writer, e.content.constData(), e.content.size()) == e.content.size());
        archive_entry_free(entry);
    }
    // close() stands first so that it runs even after an error; it writes the end of the archive,
    // and its own failure counts too.
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    return ok;
}

// Makes a pax header record that sets a path: type 'g' holds for the entries that follow, 'x' for
// the next one only.
Record paxPath(char type, const QByteArray &path)
{
    // "<length> path=<path>\n", the length counting its own digits.
    const QByteArray tail = " path=" + path + '\n';
    // Starts with one digit and grows until the number fits itself. For "a/b" the tail has 10
    // bytes: 11 fails, since two digits and the tail make 12, and 12 is right, giving "12
    // path=a/b".
    qsizetype length = tail.size() + 1;
    while (QByteArray::number(length).size() + tail.size() != length)
        ++length;
    return {type, type == 'g' ? "pax_global_header" : "PaxHeader", QByteArray::number(length) + tail};
}

// The records come back as libarchive understands them, with pax headers already applied to the
// names. The list is empty when the file cannot be opened or an entry's data is short.
std::vector<Record> readRecords(const QString &path)
{
    std::vector<Record> records;
    archive *reader = archive_read_new();
    archive_read_support_filter_gzip(reader);
    archive_read_support_format_tar(reader);
    archive_entry *entry = nullptr;
    if (archive_read_open_filename(reader, QFile::encodeName(path).constData(), 1 << 16) == ARCHIVE_OK) {
        while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
            // Just two types are kept: whatever is not a directory becomes a regular file.
            const bool directory = archive_entry_filetype(entry) == AE_IFDIR;
            QByteArray content(static_cast<qsizetype>(archive_entry_size(entry)), Qt::Uninitialized);
            if (archive_read_data(reader, content.data(), content.size()) != content.size()) {
                records.clear();
                break;
            }
            records.push_back({directory ? '5' : '0', archive_entry_pathname(entry), content});
        }
    }
    archive_read_free(reader);
    return records;
}

namespace {

// Files and pax headers carry their bytes after the header; links name their target in it.
bool carriesData(char type)
{
    return type == '0' || type == 'g' || type == 'x';
}

// Writes a number as tar does, in octal with leading zeros and a closing NUL: 0644 in a field of 8
// becomes "0000644" and the NUL. The value must fit in width - 1 digits, or the header would grow
// and shift the fields behind it.
void putOctal(QByteArray &header, int offset, int width, std::int64_t value)
{
    const QByteArray digits = QByteArray::number(value, 8).rightJustified(width - 1, '0');
    header.replace(offset, width, digits + '\0');
}

// Fills the 512 byte ustar header at its fixed offsets. Name and link target must be at most 100
// bytes, which writeRecords() checks first.
QByteArray tarHeader(const Record &record)
{
    QByteArray header(512, '\0');
    header.replace(0, record.name.size(), record.name);
    putOctal(header, 100, 8, record.type == '5' ? 0755 : 0644);
    putOctal(header, 108, 8, 0);
    putOctal(header, 116, 8, 0);
    const std::int64_t size = carriesData(record.type) ? record.content.size() : 0;
    // A declared size of 0 or more replaces the real one, so a header can announce a length other
    // than that of the bytes behind it.
    putOctal(header, 124, 12, record.declaredSize >= 0 ? record.declaredSize : size);
    putOctal(header, 136, 12, 0);
    header[156] = record.type;
    if (!carriesData(record.type))
        header.replace(157, record.content.size(), record.content);
    // The length is given because the text contains a NUL. The literal is in two pieces since
    // "\000" would be read as a single octal escape.
    header.replace(257, 8,
                   QByteArray("ustar\0"
                              "00",
                              8));
    // The checksum is taken with its own field filled with spaces, so this must come before the
    // sum, and the sum after every other field is set.
    header.replace(148, 8, QByteArray(8, ' '));
    int sum = 0;
    for (const char c : header)
        sum += static_cast<unsigned char>(c);
    // Six octal digits, a NUL and a space. The largest sum, 512 * 255, is 377000 in octal and just
    // fits.
    header.replace(148, 8, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    return header;
}

} // namespace

bool writeRecords(const QString &path, const std::vector<Record> &records)
{
    QByteArray tar;
    for (const Record &record : records) {
        // Refused before anything is written: a longer text would run over the fields that follow
        // it.
        if (record.name.size() > 100 || (!carriesData(record.type) && record.content.size() > 100))
            return false;
        tar += tarHeader(record);
        if (carriesData(record.type)) {
            tar += record.content;
            // Data is filled up to whole blocks of 512: 700 bytes get 324 more, and the outer
            // remainder keeps 512 bytes from getting a needless extra block.
            tar += QByteArray((512 - record.content.size() % 512) % 512, '\0');
        }
    }
    // Two blocks of zeros mark the end of a tar archive.
    tar += QByteArray(1024, '\0');
    // The raw writer gzips the hand-written bytes as one stream.
    archive *writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    // The raw format adds no headers of its own and takes a single entry, so the whole tar goes in
    // as the content of one file.
    archive_write_set_format_raw(writer);
    archive_entry *entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_pathname(entry, "package.tar");
    archive_entry_set_size(entry, tar.size());
    const bool ok = archive_write_open_filename(writer, QFile::encodeName(path).constData()) == ARCHIVE_OK &&
                    archive_write_header(writer, entry) == ARCHIVE_OK &&
                    archive_write_data(writer, tar.constData(), tar.size()) == tar.size() &&
                    archive_write_close(writer) == ARCHIVE_OK;
    archive_entry_free(entry);
    archive_write_free(writer);
    return ok;
}

// Writes one archive that reads differently depending on global pax paths. A reader that applies
// them sees otherPackage under its own names and the signed files under "decoy/"; a reader that
// ignores them sees the signed files under their own names and the others under "stash/".
bool writeDifferential(const QString &path, const QString &signedPackage, const QString &otherPackage)
{
    const std::vector<Record> good = readRecords(signedPackage);
    const std::vector<Record> other = readRecords(otherPackage);
    if (good.empty() || other.empty())
        return false;
    std::vector<Record> records;
    for (const Record &record : good) {
        records.push_back(paxPath('g', "decoy/" + record.name));
        records.push_back(record);
    }
    for (Record record : other) {
        // Takes the real name before the next line changes it.
        records.push_back(paxPath('g', record.name));
        // Replaces the first folder: "App/bin/x" becomes "stash/bin/x". Every name must contain a
        // slash, as sliced() does not accept the -1 that indexOf() returns without one.
        record.name = "stash" + record.name.sliced(record.name.indexOf('/'));
        records.push_back(record);
    }
    return writeRecords(path, records);
}

// A file that cannot be opened and an empty one both give an empty string, so a start log that was
// never written reads as no starts.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace qv::test::update
