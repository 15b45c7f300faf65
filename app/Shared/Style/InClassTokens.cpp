/*
 * Turns packed red-green-blue values, some with an alpha, into the colours behind the palette's
 * accessors. Every accessor passes its constant through one helper and hands out a reference to
 * its own object. The style constants in InClassStyles.h call these accessors while they are being
 * initialised, which works in whatever order the translation units start up because the call
 * itself builds the colour. Callers that need another alpha change a copy, as withAlpha does, so
 * the shared object stays as built.
 */
#include "app/Shared/Style/InClassTokens.h"

namespace InClassTokens {

namespace {

// Unpacks 0xRRGGBB by shifting each channel down and masking it to 8 bits, so 0x0F2638 gives red
// 15, green 38 and blue 56. Alpha runs from 0 to 1 and defaults to opaque.
QColor srgb(unsigned rgb, double alpha = 1.0)
{
    QColor color((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

// Function-local statics: built once, thread-safely, and shared from then on.
const QColor &ink()
{
    static const QColor c = srgb(0x0F2638);
    return c;
}
const QColor &navy()
{
    static const QColor c = srgb(0x16324A);
    return c;
}
const QColor &body()
{
    static const QColor c = srgb(0x5B6F83);
    return c;
}
const QColor &line()
{
    static const QColor c = srgb(0xE7EEF1);
    return c;
}
const QColor &paper()
{
    static const QColor c = srgb(0xFFFFFF, 0.975);
    return c;
}
const QColor &shell()
{
    static const QColor c = srgb(0xF2F7F8);
    return c;
}
const QColor &topbar()
{
    static const QColor c = srgb(0xFFFFFF, 0.9);
    return c;
}
const QColor &dockDivider()
{
    static const QColor c = srgb(0xFFFFFF, 0.12);
    return c;
}
const QColor &stageTop()
{
    static const QColor c = srgb(0x0A1927);
    return c;
}
const QColor &stageBottom()
{
    static const QColor c = srgb(0x0D2133);
    return c;
}
const QColor &glass()
{
    static const QColor c = srgb(0x091825, 0.92);
    return c;
}
const QColor &glassStrong()
{
    static const QColor c = srgb(0x091825, 0.86);
    return c;
}
const QColor &glassBorder()
{
    static const QColor c = srgb(0xFFFFFF, 0.13);
    return c;
}
const QColor &chrome()
{
    static const QColor c = srgb(0x24405A);
    return c;
}
const QColor &chromeForeground()
{
    static const QColor c = srgb(0xEAF4F7);
    return c;
}
const QColor &circleBorder()
{
    static const QColor c = srgb(0xB4CDDE, 0.16);
    return c;
}
const QColor &teal()
{
    static const QColor c = srgb(0x0091DB);
    return c;
}
const QColor &tealDeep()
{
    static const QColor c = srgb(0x004B98);
    return c;
}
const QColor &tealBright()
{
    static const QColor c = srgb(0x38B6F2);
    return c;
}
const QColor &tealSoft()
{
    static const QColor c = srgb(0xEAF5FD);
    return c;
}
const QColor &tealLine()
{
    static const QColor c = srgb(0xBFE1F6);
    return c;
}
const QColor &tealTint()
{
    static const QColor c = srgb(0xEAF5FD);
    return c;
}
const QColor &success()
{
    static const QColor c = srgb(0x12A594);
    return c;
}
const QColor &successDeep()
{
    static const QColor c = srgb(0x0A7B70);
    return c;
}
const QColor &danger()
{
    static const QColor c = srgb(0xDE5A4B);
    return c;
}
const QColor &dangerSoft()
{
    // The same base as danger() at alpha 0.16; dangerLine() uses it at 0.34, so a new hue has to
    // be entered in all three.
    static const QColor c = srgb(0xDE5A4B, 0.16);
    return c;
}
const QColor &dangerLine()
{
    static const QColor c = srgb(0xDE5A4B, 0.34);
    return c;
}
const QColor &dangerIcon()
{
    static const QColor c = srgb(0xFF9C8C);
    return c;
}
const QColor &label()
{
    static const QColor c = srgb(0x9EA8B2);
    return c;
}

} // namespace InClassTokens
