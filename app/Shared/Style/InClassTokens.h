#pragma once

#include <QColor>

// The one palette and size vocabulary of the in-class chrome (classroom stage, docks, floating
// panels, annotation toolbar, meeting windows). Surfaces take their colours from here rather than
// repeating component values, so the classroom and the meeting windows look alike.
//
// Each colour is built once, on first use (thread-safe), from 8-bit sRGB channels and an alpha,
// and every read returns that same instance.
namespace InClassTokens {

const QColor &ink();              // body text of the meeting theme and top bar
const QColor &navy();             // an annotation ink swatch
const QColor &body();             // secondary text: annotation chips, switches, meeting top bar
const QColor &line();             // hairlines and borders of panels, top bar, pre-join card
const QColor &paper();            // light panels: annotation toolbar, meeting panels, pre-join card
const QColor &shell();            // window background behind the stage
const QColor &topbar();           // meeting top bar background
const QColor &dockDivider();      // vertical dividers inside docks and share control bars
const QColor &stageTop();         // stage gradient top; ring of small dots on dark chrome
const QColor &stageBottom();      // stage gradient bottom
const QColor &glass();            // glass dock and meeting videos panel fill
const QColor &glassStrong();      // floating glass panels (videos capsule and panel, overlays)
const QColor &glassBorder();      // border of floating glass panels
const QColor &chrome();           // idle control circle and the more button
const QColor &chromeForeground(); // icon tint of an idle control
const QColor &circleBorder();     // ring of an idle control circle; border of the solid dock
const QColor &teal();             // accent: a control that is on, focus ring, speaking indicators
const QColor &tealDeep();         // accent text on light surfaces
const QColor &tealBright();       // unread and panel dots, camera dot
const QColor &tealSoft();         // soft accent fills on light surfaces
const QColor &tealLine();         // accent borders on light surfaces
const QColor &tealTint();         // fill behind the application icon in the meeting top bar
const QColor &success();          // positive status (connected, good quality)
const QColor &successDeep();      // deep variant of success
const QColor &danger();           // end or leave control; overdue class time; error accents
const QColor &dangerSoft();       // fill of a control that is off
const QColor &dangerLine();       // ring of a control that is off
const QColor &dangerIcon();       // icon tint of a control that is off; muted microphone badge
const QColor &label();            // captions under dock controls

// Sizes of a dock control and its dock, in device-independent pixels.
struct ControlSize {
    double circle;    // diameter of the round button (corner radius circle / 2)
    double bar;       // height of the dock bar (corner radius bar / 2)
    double labelFont; // caption size; never below 11, hidden when 0 or less
    double icon;      // icon size inside the circle
    double paddingY;  // vertical inner padding of the dock
    double paddingX;  // horizontal inner padding of the dock

    static const ControlSize dock;
};
inline const ControlSize ControlSize::dock {44, 78, 12, 20, 6, 10};

// Sizes of the annotation toolbar.
struct TraySize {
    double height;     // height of the toolbar row
    double toolHeight; // chip height; chips are pills, a chip without caption is square
    double icon;       // icon size inside a chip
    double fontSize;   // caption size of a chip
    bool showsLabel;   // whether chips show their captions
    double paddingY;   // top and bottom inset of the row
    double paddingX;   // left and right inset of the row

    static const TraySize regular;
    static const TraySize compact;
};
inline const TraySize TraySize::regular {56, 42, 18, 13.5, true, 6, 8};
inline const TraySize TraySize::compact {42, 30, 16, 13, false, 6, 6};

} // namespace InClassTokens

// The visual state of a dock control.
enum class InClassControlState {
    normal = 0,    // idle
    on = 1,        // the control's feature is on (microphone or camera on, sharing)
    off = 2,       // the feature is off and the user should notice (muted, camera off)
    danger = 3,    // a destructive control (end the class, leave)
    panelOpen = 4, // the side panel this control opens is showing
};
