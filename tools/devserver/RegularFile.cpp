/*
 * Opens a path first and then judges the open descriptor with fstat, so the file that was checked
 * is the very one that gets read.
 */
#include "tools/devserver/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv::devserver {

Result<std::shared_ptr<QFile>, QString> openRegularFile(const QString &path)
{
    // O_NONBLOCK makes opening a FIFO that has no writer return at once instead of hanging;
    // O_NOFOLLOW covers just the last path component.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return QStringLiteral("not a regular file");
    }
    auto file = std::make_shared<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file->errorString();
    }
    return file;
}

} // namespace qv::devserver
