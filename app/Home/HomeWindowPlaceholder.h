#pragma once

#include <QWidget>

// The home window's content until the real home view is built: the product name, centred.
class HomeWindowPlaceholder final : public QWidget {
    Q_OBJECT
public:
    explicit HomeWindowPlaceholder(QWidget *parent = nullptr);
};
