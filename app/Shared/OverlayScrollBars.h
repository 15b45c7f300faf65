#pragma once

class QAbstractScrollArea;

// Gives a scroll area overlay scrollers: its vertical scroll bar is drawn over the content and
// fades when idle, so its appearing never narrows the content or moves what is laid out in it.
void useOverlayScrollBars(QAbstractScrollArea &area);
