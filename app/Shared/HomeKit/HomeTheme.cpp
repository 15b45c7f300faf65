/*
 * Makes the home fonts by setting a weight on the shared system font; the title font is built
 * once, on first use.
 */
#include "app/Shared/HomeKit/HomeTheme.h"

#include "app/Shared/Style/StylePainting.h"

namespace HomeTheme {

QFont systemFont(double pixels, QFont::Weight weight)
{
    QFont font = inClassSystemFont(pixels);
    font.setWeight(weight);
    return font;
}

const QFont &pageTitleFont()
{
    static const QFont font = systemFont(28, QFont::DemiBold);
    return font;
}

} // namespace HomeTheme
