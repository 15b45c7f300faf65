#pragma once

#include <QColor>
#include <QString>

// The named colours of the meeting room window and its views, and the avatar colour of an
// identity. Colours only: each view keeps its own fonts and metrics. A token that names an
// in-class colour returns that very instance; the others are built once, on first use
// (thread-safe), and every read returns the same instance.
namespace MeetingNativeTheme {

const QColor &background();     // root of the meeting room window (InClassTokens::shell)
const QColor &topBar();         // top bar (InClassTokens::topbar)
const QColor &panel();          // side panel, fatal-error card (InClassTokens::paper)
const QColor &panelField();     // chat composer and card fields
const QColor &panelBubble();    // other people's chat bubbles
const QColor &deviceBadgeBg();  // device badge fill in member rows
const QColor &deviceBadgeInk(); // device badge text and glyph
const QColor &stage();          // stage and share stage (InClassTokens::stageTop)
const QColor &tile();           // tile placeholder and member card fill
const QColor &tileDim();        // base of a tile and of a card's video area
const QColor &accent();         // live layer, tiles (InClassTokens::tealBright)
const QColor &accentDeep();     // accent text on light surfaces (InClassTokens::tealDeep)
const QColor &danger();         // top bar, banners, dialogs (InClassTokens::danger)
const QColor &warning();        // network banner text and glyph
const QColor &warningInk();     // remaining time, status while not connected
const QColor &warningInkDeep(); // status text while not connected
const QColor &warningBg();      // network and handover banner fill
const QColor &warningSoft();    // status pill while not connected
const QColor &warningBorder();  // network and handover banner border
const QColor &text();           // primary text on light surfaces (InClassTokens::ink)
const QColor &muted();          // secondary text on light surfaces (InClassTokens::body)
const QColor &dimText();        // tertiary text; the same instance as muted()
const QColor &faintText();      // side panel section counts
const QColor &stageText();      // text and glyphs on the dark stage (white)
const QColor &stageMuted();     // secondary text and glyphs on the dark stage
const QColor &chatOwn();        // the local user's chat bubbles (InClassTokens::teal)

// One of seven badge colours, chosen by a 64-bit hash (h = h * 31 + scalar, wrapping) over the
// identity's Unicode scalars exactly as given, modulo 7.
QColor avatarColor(const QString &identity);
// The palette index avatarColor() picks.
int avatarColorIndex(const QString &identity);

} // namespace MeetingNativeTheme
