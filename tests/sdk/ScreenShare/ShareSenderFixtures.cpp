/*
 * Turns a share service's callbacks into a log and looks into H.265 bytes. Each delegate callback
 * becomes a line passed to add, which may run on different threads; isKeyPicture builds on the
 * unit split of unitsOf, while probe leaves the reading to ffprobe.
 */
#include "tests/sdk/ScreenShare/ShareSenderFixtures.h"

#include "platform/base/Executor.h"
#include "sdk/ScreenShare/AnnexB.h"

#include <QProcess>
#include <QTemporaryFile>

namespace qv::test {

void RecordingShareDelegate::add(const QString &line)
{
    if (!qv::mainExecutor().isCurrent())
        ++offMain_;
    std::lock_guard guard(lock_);
    lines_ << line;
}

MessageUnits unitsOf(const QByteArray &message)
{
    MessageUnits units;
    Quorvane::AnnexB::forEachUnit(message, [&](qsizetype begin, qsizetype) {
        // The type is the six bits below the top bit of the unit's first byte: 0x26 shifted right
        // by one gives 19, a key picture.
        units.types.push_back((std::uint8_t(message[begin]) >> 1) & 0x3f);
        if (begin < 4 || message.mid(begin - 4, 4) != QByteArray("\x00\x00\x00\x01", 4))
            units.allFourByteStartCodes = false;
    });
    return units;
}

bool isKeyPicture(const QByteArray &message)
{
    // IDR_W_RADL, IDR_N_LP and CRA pictures.
    for (const int type : unitsOf(message).types)
        if (type >= 19 && type <= 21)
            return true;
    return false;
}

QStringList probe(const QByteArray &stream, const QString &entries)
{
    QTemporaryFile file;
    if (!file.open())
        return {};
    file.write(stream);
    // ffprobe opens the file by name, so buffered bytes must be written out first.
    file.flush();
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                              QStringLiteral("hevc"), QStringLiteral("-show_entries"), entries,
                                              QStringLiteral("-of"), QStringLiteral("csv=p=0"), file.fileName()});
    // Failure gives an empty list, just as output without lines does.
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0)
        return {};
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace qv::test
