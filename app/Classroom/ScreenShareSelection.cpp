/*
 * Turns a share target into a text that can be stored, reads such a text back, and gives a
 * separate text for logs. Reading is a little wider than writing: "display:007" is accepted as
 * display 7, which is written as "display:7".
 */
#include "app/Classroom/ScreenShareSelection.h"

QString ScreenShareSelection::persistKey() const
{
    switch (kind) {
    case Kind::display:
        return QStringLiteral("display:") + QString::number(id);
    case Kind::window:
        return QStringLiteral("window:") + QString::number(id);
    case Kind::primaryScreen:
        break;
    }
    return QStringLiteral("primaryScreen");
}

QString ScreenShareSelection::description() const
{
    switch (kind) {
    case Kind::display:
        return QStringLiteral("显示器 id=") + QString::number(id);
    case Kind::window:
        return QStringLiteral("窗口 id=") + QString::number(id);
    case Kind::primaryScreen:
        break;
    }
    return QStringLiteral("整屏(主显示器)");
}

std::optional<ScreenShareSelection> ScreenShareSelection::fromPersistKey(const std::optional<QString> &key)
{
    if (!key)
        return std::nullopt;
    if (*key == QLatin1String("primaryScreen"))
        return primaryScreen();
    const qsizetype colon = key->indexOf(QLatin1Char(':'));
    // Refuses a missing colon, an empty kind and an empty id. In "window:" the colon is at 6 and
    // the size is 7, so 6 == 7 - 1.
    if (colon <= 0 || colon == key->size() - 1)
        return std::nullopt;
    const QString digits = key->mid(colon + 1);
    // toULongLong alone would take a sign, spaces or a 0x prefix.
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    // With only digits left, overflow is what can still fail: 18446744073709551615 is read, one
    // more is refused.
    const std::uint64_t id = digits.toULongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    const QString kind = key->left(colon);
    if (kind == QLatin1String("display"))
        return display(id);
    if (kind == QLatin1String("window"))
        return window(id);
    return std::nullopt;
}
