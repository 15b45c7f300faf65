#pragma once

#include <QWidget>

// The replay list's scroll document: a plain view whose origin is its top-left corner (every Qt
// widget's), so rows stack from the top.
class FlippedDocumentView final : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};
