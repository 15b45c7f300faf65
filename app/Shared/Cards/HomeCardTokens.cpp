/*
 * Creates each card font on first use and hands out the same object afterwards. Function-local
 * statics matter here: fonts at namespace scope would be built during static initialization,
 * before the application object that Qt's font system relies on.
 */
#include "app/Shared/Cards/HomeCardTokens.h"

namespace HomeCardTokens {

const QFont &actionFont()
{
    static const QFont font = HomeTheme::systemFont(12, QFont::DemiBold);
    return font;
}

const QFont &titleFont()
{
    static const QFont font = HomeTheme::systemFont(15, QFont::DemiBold);
    return font;
}

const QFont &metaFont()
{
    static const QFont font = HomeTheme::systemFont(12.5, QFont::Normal);
    return font;
}

const QFont &chipFont()
{
    static const QFont font = HomeTheme::systemFont(11, QFont::DemiBold);
    return font;
}

const QFont &timeFont()
{
    static const QFont font = HomeTheme::systemFont(15, QFont::Bold);
    return font;
}

const QFont &dayFont()
{
    static const QFont font = HomeTheme::systemFont(10.5, QFont::Medium);
    return font;
}

} // namespace HomeCardTokens
