#pragma once

class QWidget;

// The application's about box: name and version, window-modal on `parent` when there is one.
namespace HomeAboutBox {
void show(QWidget *parent);
}
