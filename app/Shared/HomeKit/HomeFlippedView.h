#pragma once

#include <QWidget>

// A plain view whose origin is its top-left corner (every Qt widget's), kept as its own type so the
// home views name their base as the rest of the home code does.
class HomeFlippedView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};
