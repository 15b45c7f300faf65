/*
 * Turns a playback rate or an audible role into menu text. The role and title lists are parallel:
 * a role's index in one picks its title in the other, so both must keep the same order and length,
 * with silence last.
 */
#include "app/Replay/ReplayPlayerTitles.h"

namespace ReplayPlayerTitles {

QString rateTitle(float rate)
{
    // Two decimals keep 0.75 whole; 2.00 loses one zero and stays "2.0".
    QString text = QString::asprintf("%.2f", double(rate));
    if (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return text + QStringLiteral("×");
}

QString audioTitle(const std::optional<QString> &role)
{
    if (!role)
        return audioTitles().back();
    const auto &roles = audioRoles();
    // Stops before the last entry, the empty role handled above.
    for (std::size_t i = 0; i + 1 < roles.size(); ++i)
        if (roles[i] == role)
            return audioTitles()[qsizetype(i)];
    return *role;
}

const std::vector<std::optional<QString>> &audioRoles()
{
    static const std::vector<std::optional<QString>> roles = {QStringLiteral("host"), QStringLiteral("participant"),
                                                              QStringLiteral("screen"), std::nullopt};
    return roles;
}

const QStringList &audioTitles()
{
    static const QStringList titles = {QStringLiteral("主持人声音"), QStringLiteral("参会者声音"),
                                       QStringLiteral("投屏声音"), QStringLiteral("静音")};
    return titles;
}

} // namespace ReplayPlayerTitles
