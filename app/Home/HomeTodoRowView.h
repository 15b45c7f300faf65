#pragma once

#include "app/Home/HomeSideRow.h"
#include "app/Home/HomeTodoRow.h"

// A to-do lesson of the side column: classroom tile, title over meta, the action text at the right
// ("进入" highlighted).
class HomeTodoRowView : public HomeSideRow {
    Q_OBJECT
public:
    explicit HomeTodoRowView(const HomeTodoRow &row, QWidget *parent = nullptr);

    const HomeTodoRow &row() const { return row_; }
    static const QColor &actionColor(const QString &actionText);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    HomeTodoRow row_;
};
