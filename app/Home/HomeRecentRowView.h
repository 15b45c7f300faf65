#pragma once

#include "app/Home/HomeRecentRow.h"
#include "app/Home/HomeSideRow.h"

// A recent replay of the side column: play tile, title over meta, duration and a chevron.
class HomeRecentRowView : public HomeSideRow {
    Q_OBJECT
public:
    explicit HomeRecentRowView(const HomeRecentRow &row, QWidget *parent = nullptr);

    const HomeRecentRow &row() const { return row_; }
    // The right block's width: the duration, 6 and the 15-wide chevron.
    static double rightBlockWidth(const HomeRecentRow &row);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    HomeRecentRow row_;
};
