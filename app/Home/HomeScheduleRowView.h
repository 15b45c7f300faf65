#pragma once

#include "app/Home/HomeScheduleRow.h"
#include "app/Home/HomeSideRow.h"

// A schedule entry of the side column: kind tile, title, "会议" badge, time and detail, and a live
// marker. Clickable (a button) only when it has a meeting number.
class HomeScheduleRowView : public HomeSideRow {
    Q_OBJECT
public:
    explicit HomeScheduleRowView(const HomeScheduleRow &row, QWidget *parent = nullptr);

    const HomeScheduleRow &row() const { return row_; }
    // The meta line: the time, then " · " and the detail when there is one.
    static QString metaText(const HomeScheduleRow &row);
    // `text` as it fits one line `width` wide in `font`: whole, or cut with "…" where no number is
    // split, so a meeting number or a time is shown entirely or not at all.
    static QString fittedMeta(const QString &text, const QFont &font, double width);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    HomeScheduleRow row_;
};
