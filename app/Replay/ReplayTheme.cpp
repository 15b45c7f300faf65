/*
 * Holds the replay screens' palette and the list of rate titles. Each accessor builds its value on
 * the first call and returns a reference to that same object from then on, so callers may keep the
 * reference but cannot change the colour. Colours go through rgb, which takes the components from
 * one hex number and the opacity separately.
 */
#include "app/Replay/ReplayTheme.h"

namespace {

// sRGB components over 255 and an alpha.
QColor rgb(int hex, double alpha = 1)
{
    // Each shift and mask takes one byte: 0x0091DB gives red 0, green 145 and blue 219, each then
    // divided by 255. Bits above the lowest 24 are ignored, so opacity can come only from alpha.
    return QColor::fromRgbF(float((hex >> 16) & 0xff) / 255.f, float((hex >> 8) & 0xff) / 255.f,
                            float(hex & 0xff) / 255.f, float(alpha));
}

} // namespace

namespace ReplayTheme {

const QColor &page()
{
    static const QColor color = rgb(0xF5F7FB);
    return color;
}

const QColor &card()
{
    static const QColor color = rgb(0xFFFFFF);
    return color;
}

const QColor &line()
{
    static const QColor color = rgb(0xE6E9EF);
    return color;
}

const QColor &text()
{
    static const QColor color = rgb(0x1F2329);
    return color;
}

const QColor &muted()
{
    static const QColor color = rgb(0x667085);
    return color;
}

const QColor &primary()
{
    static const QColor color = rgb(0x0091DB);
    return color;
}

const QColor &ok()
{
    static const QColor color = rgb(0x12B76A);
    return color;
}

const QColor &warn()
{
    static const QColor color = rgb(0xF79009);
    return color;
}

const QColor &danger()
{
    static const QColor color = rgb(0xE5484D);
    return color;
}

const QColor &stage()
{
    static const QColor color = rgb(0x0A1927);
    return color;
}

const QColor &stageText()
{
    static const QColor color = rgb(0xE6ECF7);
    return color;
}

const QColor &stageMuted()
{
    static const QColor color = rgb(0x93A1BB);
    return color;
}

const QColor &stageSoft()
{
    static const QColor color = rgb(0xA9B8D4);
    return color;
}

const QColor &pipBg()
{
    static const QColor color = rgb(0x0D2133);
    return color;
}

const QColor &pipHead()
{
    // The components of stage() at 95% opacity, so a trace of what lies beneath shows through; a
    // change to stage() does not carry over to here.
    static const QColor color = rgb(0x0A1927, 0.95);
    return color;
}

const QColor &pipBorder()
{
    // White at 18% lightens whatever it is drawn over instead of showing as a fixed grey.
    static const QColor color = rgb(0xFFFFFF, 0.18);
    return color;
}

const QColor &badgeBg()
{
    // Again the components of stage(), but more see-through than pipHead().
    static const QColor color = rgb(0x0A1927, 0.68);
    return color;
}

const QColor &noticeBg()
{
    static const QColor color = rgb(0xFFF8E8);
    return color;
}

const QColor &noticeText()
{
    static const QColor color = rgb(0x8A5A00);
    return color;
}

const QColor &noticeLine()
{
    static const QColor color = rgb(0xFFE1A8);
    return color;
}

const QColor &shortBg()
{
    static const QColor color = rgb(0x78350F, 0.92);
    return color;
}

const QColor &shortText()
{
    static const QColor color = rgb(0xFFD9A8);
    return color;
}

const QColor &tableHeadBg()
{
    static const QColor color = rgb(0xF7F9FC);
    return color;
}

const QColor &codeBg()
{
    static const QColor color = rgb(0xF3F6FB);
    return color;
}

const QColor &rowHover()
{
    // Equal to tableHeadBg() but held separately, so either can change alone.
    static const QColor color = rgb(0xF7F9FC);
    return color;
}

const QColor &transcriptText()
{
    static const QColor color = rgb(0x4D596B);
    return color;
}

const QStringList &rateTitles()
{
    // Fastest first. The texts have the form ReplayPlayerTitles::rateTitle produces, for example
    // 0.5 gives "0.50" and then "0.5×"; matching a current rate against this list by text depends
    // on both keeping that form.
    static const QStringList titles = {QStringLiteral("3.0×"),  QStringLiteral("2.0×"), QStringLiteral("1.5×"),
                                       QStringLiteral("1.25×"), QStringLiteral("1.0×"), QStringLiteral("0.75×"),
                                       QStringLiteral("0.5×")};
    return titles;
}

} // namespace ReplayTheme
