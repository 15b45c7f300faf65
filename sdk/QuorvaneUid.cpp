/*
 * Reads the user id out of a participant's identity and recognises system participants by prefix,
 * working on the text alone.
 */
#include "sdk/QuorvaneUid.h"

#include <QStringList>

namespace Quorvane {
namespace {

std::optional<std::uint64_t> unsignedDecimal(QStringView text)
{
    if (text.startsWith(u'+'))
        text = text.mid(1);
    if (text.isEmpty())
        return std::nullopt;
    // The digits are checked by hand because toULongLong also accepts surrounding blanks and a
    // sign; a second "+" fails here.
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 10);
    return ok ? std::optional<std::uint64_t>(value) : std::nullopt;
}

} // namespace

std::uint64_t uidOf(const std::optional<QString> &identity)
{
    if (!identity)
        return 0;
    if (const auto whole = unsignedDecimal(*identity))
        return *whole;
    // "user-42" gives 42, and "user-7-" gives 7 since empty pieces are skipped. A lone number
    // beyond 64 bits fails again here and gives 0.
    const QStringList pieces = identity->split(u'-', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return 0;
    return unsignedDecimal(pieces.back()).value_or(0);
}

bool isSystemParticipant(const std::optional<QString> &identity)
{
    return identity && (identity->startsWith(u"recorder-", Qt::CaseInsensitive) ||
                        identity->startsWith(u"asr-", Qt::CaseInsensitive));
}

} // namespace Quorvane
