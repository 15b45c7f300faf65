#pragma once

class QMessageBox;
class QWidget;

// Lays a message box out as the platform's alerts are: the icon on top, the message and the
// informative text below it across the alert's whole width, then the accessory view (when given,
// centred) and last the buttons. Call it once the texts, icon and buttons are set and before the
// box is shown; the box keeps this layout should it rebuild its own before it is shown.
void layOutAsPlatformAlert(QMessageBox &box, QWidget *accessory = nullptr);
