#include "platform/base/BundleArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <set>

namespace BundleArchive {
namespace {

struct ReadFree {
    void operator()(archive *a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive *a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry *e) const { archive_entry_free(e); }
};

constexpr std::size_t kBlock = 1 << 16;

qv::Error failure(int code, const QString &message)
{
    return qv::Error {QStringLiteral("BundleArchive"), code, message};
}

QString libraryText(archive *a)
{
    const char *text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("unknown error");
}

// A name as stored, less one trailing "/" of a directory; nothing when it is absolute, empty or has an
// empty, "." or ".." part.
std::optional<QString> plainName(const QByteArray &stored)
{
    QByteArray name = stored;
    if (name.endsWith('/'))
        name.chop(1);
    if (name.isEmpty() || name.startsWith('/') || name.contains('\0'))
        return std::nullopt;
    for (const QByteArray &part : name.split('/'))
        if (part.isEmpty() || part == ".." || part == ".")
            return std::nullopt;
    return QString::fromUtf8(name);
}

constexpr std::int64_t kRecord = 512;
// The largest GNU long-name record libarchive's tar reader takes.
constexpr std::int64_t kLongNameLimit = 1 << 20;

// The tar reader takes the archive's decompressed bytes through here, which keeps those past the
// last entry's data, so that the header records it consumes without reporting them can be seen: a
// pax global header, that another tar reader applies to every later entry, would go unseen.
class RecordWindow {
public:
    explicit RecordWindow(const QString &archivePath)
    {
        archive_read_support_filter_gzip(source_.get());
        archive_read_support_format_raw(source_.get());
        archive_entry *entry = nullptr;
        opened_ = archive_read_open_filename(source_.get(), QFile::encodeName(archivePath).constData(), kBlock) ==
                      ARCHIVE_OK &&
                  archive_read_next_header(source_.get(), &entry) == ARCHIVE_OK;
    }

    // Feeds `reader` (which must not outlive this) from the decompressed stream.
    int open(archive *reader)
    {
        if (!opened_) {
            archive_set_error(reader, EIO, "%s", libraryText(source_.get()).toUtf8().constData());
            return ARCHIVE_FATAL;
        }
        return archive_read_open2(reader, this, nullptr, &RecordWindow::read, nullptr, nullptr);
    }

    // The kept bytes [offset, offset + length), fewer where the stream has not reached; nothing when
    // some were released.
    std::optional<QByteArrayView> bytes(std::int64_t offset, std::int64_t length) const
    {
        if (offset < keptFrom_ || offset < releasedTo_)
            return std::nullopt;
        const QByteArrayView kept = QByteArrayView(kept_).sliced(head_);
        const std::int64_t from = std::min<std::int64_t>(offset - keptFrom_, kept.size());
        return kept.sliced(from, std::min<std::int64_t>(length, kept.size() - from));
    }

    // Keeps nothing before `offset` from now on.
    void release(std::int64_t offset)
    {
        releasedTo_ = std::max(releasedTo_, offset);
        const qsizetype drop = std::clamp<std::int64_t>(releasedTo_ - keptFrom_, 0, kept_.size() - head_);
        head_ += drop;
        keptFrom_ += drop;
        // Entries smaller than a block release a little at a time: move the rest down only now and then.
        if (head_ > qsizetype(kBlock)) {
            kept_.remove(0, head_);
            head_ = 0;
        }
    }

private:
    static la_ssize_t read(archive *reader, void *data, const void **buffer)
    {
        auto *self = static_cast<RecordWindow *>(data);
        self->block_.resize(kBlock);
        const la_ssize_t got = archive_read_data(self->source_.get(), self->block_.data(), kBlock);
        if (got < 0) {
            archive_set_error(reader, EIO, "%s", libraryText(self->source_.get()).toUtf8().constData());
            return ARCHIVE_FATAL;
        }
        if (self->head_ == self->kept_.size()) {
            self->kept_.clear();
            self->head_ = 0;
            self->keptFrom_ = std::max(self->delivered_, self->releasedTo_);
        }
        const std::int64_t skip = std::clamp<std::int64_t>(self->keptFrom_ - self->delivered_, 0, got);
        self->kept_.append(self->block_.constData() + skip, got - skip);
        self->delivered_ += got;
        *buffer = self->block_.constData();
        return got;
    }

    std::unique_ptr<archive, ReadFree> source_ {archive_read_new()};
    bool opened_ = false;
    QByteArray block_; // what the tar reader was last given
    QByteArray kept_;  // from `head_` on, the stream's bytes from `keptFrom_` on
    qsizetype head_ = 0;
    std::int64_t keptFrom_ = 0;
    std::int64_t delivered_ = 0; // the stream's bytes handed out so far
    std::int64_t releasedTo_ = 0;
};

std::int64_t roundUp(std::int64_t size)
{
    return (size + kRecord - 1) / kRecord * kRecord;
}

// A record's size field as libarchive's tar reader reads it, when it is plain octal; nothing else.
std::optional<std::int64_t> octalSize(QByteArrayView record)
{
    const QByteArrayView field = record.sliced(124, 12);
    qsizetype i = 0;
    while (i < field.size() && field[i] == ' ')
        ++i;
    const qsizetype digits = i;
    std::int64_t value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i)
        value = value * 8 + (field[i] - '0');
    if (i == digits)
        return std::nullopt;
    for (; i < field.size(); ++i)
        if (field[i] != ' ' && field[i] != '\0')
            return std::nullopt;
    return value;
}

// What the tar reader consumed for one entry, [start, end), holds the entry's own header, after at
// most one GNU long-name record (all that pack writes); otherwise the type of the first other
// record, or '?' when the records cannot be read.
std::optional<char> foreignRecord(const RecordWindow &window, std::int64_t start, std::int64_t end)
{
    if (end - start < kRecord || (end - start) % kRecord != 0 || end - start > 2 * kRecord + kLongNameLimit)
        return '?';
    if (end - start == kRecord)
        return std::nullopt;
    const auto first = window.bytes(start, kRecord);
    if (!first || first->size() != kRecord)
        return '?';
    const char type = (*first)[156];
    if (type != 'L')
        return type;
    const auto name = octalSize(*first);
    if (!name || *name > kLongNameLimit)
        return '?';
    const std::int64_t own = start + kRecord + roundUp(*name);
    if (own == end - kRecord)
        return std::nullopt;
    const auto next = own < end - kRecord ? window.bytes(own, kRecord) : std::nullopt;
    return next && next->size() == kRecord ? (*next)[156] : '?';
}

// Where the tar reader saw the end: the stream ends there or an end-of-archive record (zeros) lies
// there, not a header record it passed over.
std::optional<char> recordAtEnd(const RecordWindow &window, std::int64_t at)
{
    const auto tail = window.bytes(at, kRecord);
    if (!tail)
        return '?';
    if (tail->isEmpty() || (tail->size() == kRecord && tail->count('\0') == kRecord))
        return std::nullopt;
    return tail->size() == kRecord ? (*tail)[156] : '?';
}

QString recordText(char type)
{
    return type == '?' ? QStringLiteral("unreadable header records")
                       : QStringLiteral("header record of type '") + QLatin1Char(type) + QLatin1Char('\'');
}

} // namespace

qv::Result<void> pack(const QString &directory, const QString &archivePath)
{
    const QFileInfo top(directory);
    if (!top.isDir() || top.isSymLink())
        return failure(1, QStringLiteral("not a directory: ") + directory);
    QSaveFile out(archivePath);
    if (!out.open(QIODevice::WriteOnly))
        return failure(2, QStringLiteral("cannot write ") + archivePath);

    std::unique_ptr<archive, WriteFree> writer(archive_write_new());
    archive_write_add_filter_gzip(writer.get());
    archive_write_set_format_gnutar(writer.get());
    if (archive_write_open_fd(writer.get(), out.handle()) != ARCHIVE_OK)
        return failure(3, libraryText(writer.get()));

    const QString prefix = top.fileName();
    std::vector<std::pair<QString, QFileInfo>> entries {{prefix, top}};
    const QDir base(directory);
    QDirIterator it(directory, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        entries.emplace_back(prefix + QLatin1Char('/') + base.relativeFilePath(path), it.fileInfo());
    }
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    for (const auto &[name, info] : entries) {
        if (info.isSymLink() || (!info.isDir() && !info.isFile()))
            return failure(4, QStringLiteral("neither file nor directory: ") + name);
        std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), (name + (info.isDir() ? QStringLiteral("/") : QString())).toUtf8());
        archive_entry_set_filetype(entry.get(), info.isDir() ? AE_IFDIR : AE_IFREG);
        const bool executable = info.isDir() || info.isExecutable();
        archive_entry_set_perm(entry.get(), executable ? 0755 : 0644);
        archive_entry_set_mtime(entry.get(), info.lastModified().toSecsSinceEpoch(), 0);
        archive_entry_set_size(entry.get(), info.isDir() ? 0 : info.size());
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
            return failure(3, libraryText(writer.get()));
        if (info.isDir())
            continue;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return failure(5, QStringLiteral("cannot read ") + name);
        QByteArray block(kBlock, Qt::Uninitialized);
        qint64 read = 0;
        while ((read = file.read(block.data(), block.size())) > 0)
            if (archive_write_data(writer.get(), block.constData(), static_cast<std::size_t>(read)) != read)
                return failure(3, libraryText(writer.get()));
        if (read < 0)
            return failure(5, QStringLiteral("cannot read ") + name);
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return failure(3, libraryText(writer.get()));
    writer.reset();
    if (!out.commit())
        return failure(2, QStringLiteral("cannot write ") + archivePath);
    return {};
}

qv::Result<void> unpack(const QString &archivePath, const QString &destination, const Limits &limits)
{
    RecordWindow records(archivePath);
    std::unique_ptr<archive, ReadFree> reader(archive_read_new());
    archive_read_support_format_tar(reader.get());
    if (records.open(reader.get()) != ARCHIVE_OK)
        return failure(10, QStringLiteral("damaged archive: ") + libraryText(reader.get()));

    const QByteArray root = QFile::encodeName(QDir(destination).absolutePath()) + '/';
    std::set<QString> seen;
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    for (;;) {
        archive_entry *entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            if (const auto type = recordAtEnd(records, archive_read_header_position(reader.get())))
                return failure(18, recordText(*type) + QStringLiteral(" at the end"));
            break;
        }
        if (status != ARCHIVE_OK)
            return failure(11, QStringLiteral("damaged archive after ") + QString::number(count) +
                                   QStringLiteral(" entries: ") + libraryText(reader.get()));
        const QByteArray stored =
            archive_entry_pathname(entry) ? QByteArray(archive_entry_pathname(entry)) : QByteArray();
        const QString shown = QString::fromUtf8(stored);
        const std::int64_t headerEnd = archive_filter_bytes(reader.get(), 0);
        if (const auto type = foreignRecord(records, archive_read_header_position(reader.get()), headerEnd))
            return failure(18, recordText(*type) + QStringLiteral(" before: ") + shown);
        // The next header starts past this entry's data; a reader that disagrees finds nothing kept.
        records.release(headerEnd + roundUp(std::max<std::int64_t>(archive_entry_size(entry), 0)));
        const auto name = plainName(stored);
        if (!name)
            return failure(12, QStringLiteral("unsafe name: ") + shown);
        const mode_t type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
            return failure(13, QStringLiteral("neither file nor directory: ") + shown);
        if (!seen.insert(*name).second)
            return failure(14, QStringLiteral("name twice: ") + shown);
        if (++count > limits.entries)
            return failure(15, QStringLiteral("too many entries at: ") + shown);
        const std::int64_t size = type == AE_IFREG ? archive_entry_size(entry) : 0;
        if (size < 0 || size > limits.bytes - bytes)
            return failure(16, QStringLiteral("too large at: ") + shown);

        const QByteArray target = root + name->toUtf8();
        std::unique_ptr<archive, WriteFree> disk(archive_write_disk_new());
        // The name is checked above and prefixed with the absolute destination, so the absolute-path
        // refusal cannot apply; the others still guard the write.
        archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                       ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
        archive_entry_set_pathname(entry, target.constData());
        archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0555) | 0200);
        if (archive_write_header(disk.get(), entry) != ARCHIVE_OK)
            return failure(17,
                           QStringLiteral("cannot write ") + shown + QStringLiteral(": ") + libraryText(disk.get()));
        std::int64_t written = 0;
        for (;;) {
            const void *block = nullptr;
            size_t length = 0;
            la_int64_t offset = 0;
            const int read = archive_read_data_block(reader.get(), &block, &length, &offset);
            if (read == ARCHIVE_EOF)
                break;
            if (read != ARCHIVE_OK)
                return failure(11, QStringLiteral("damaged archive at ") + shown + QStringLiteral(": ") +
                                       libraryText(reader.get()));
            written = std::max<std::int64_t>(written, offset + static_cast<std::int64_t>(length));
            if (written > size)
                return failure(16, QStringLiteral("too large at: ") + shown);
            if (archive_write_data_block(disk.get(), block, length, offset) != ARCHIVE_OK)
                return failure(17, QStringLiteral("cannot write ") + shown + QStringLiteral(": ") +
                                       libraryText(disk.get()));
        }
        if (archive_write_finish_entry(disk.get()) != ARCHIVE_OK || archive_write_close(disk.get()) != ARCHIVE_OK)
            return failure(17,
                           QStringLiteral("cannot write ") + shown + QStringLiteral(": ") + libraryText(disk.get()));
        bytes += size;
    }
    return {};
}

} // namespace BundleArchive
