#pragma once

#include <QPushButton>

// A button that acts on the click that also activates its window. Qt on X11 delivers that click to
// the widget anyway, so a plain push button already behaves so.
using FirstClickButton = QPushButton;
