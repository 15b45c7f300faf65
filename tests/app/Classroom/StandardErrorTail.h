#pragma once

#include <unistd.h>

#include <QByteArray>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>

namespace qv::test {

// Sends the process's standard error to a file while it lives, so a test can read the system-log
// lines written meanwhile; restores it when destroyed.
class StandardErrorTail {
public:
    StandardErrorTail()
    {
        file_.open();
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~StandardErrorTail()
    {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    StandardErrorTail(const StandardErrorTail &) = delete;
    StandardErrorTail &operator=(const StandardErrorTail &) = delete;

    // The lines written so far that start with `prefix`.
    QStringList lines(const QString &prefix) const
    {
        std::fflush(stderr);
        QFile read(file_.fileName());
        if (!read.open(QIODevice::ReadOnly))
            return {};
        QStringList found;
        for (const QString &line : QString::fromUtf8(read.readAll()).split(u'\n'))
            if (line.startsWith(prefix))
                found << line;
        return found;
    }

private:
    QTemporaryFile file_;
    int saved_ = -1;
};

} // namespace qv::test
