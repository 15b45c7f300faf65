#pragma once

#include "app/Home/HomeSideRow.h"
#include "app/Shared/HomeKit/HomePassthroughImageView.h"

// The side column's status line: a calendar icon, the status text and the link "全部日程 ›".
class HomeSideStatusRow : public HomeSideRow {
    Q_OBJECT
public:
    explicit HomeSideStatusRow(const QString &text, QWidget *parent = nullptr);

    const QString &text() const { return text_; }
    HomePassthroughImageView *iconView() const { return iconView_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString text_;
    HomePassthroughImageView *iconView_;
};
