#pragma once

#include "app/Home/HomeSideRow.h"

// A day heading of the side column: "今天" or "明天" with the date after it.
class HomeSideDayLabel : public HomeSideRow {
    Q_OBJECT
public:
    HomeSideDayLabel(const QString &title, const QString &detail, QWidget *parent = nullptr);

    const QString &title() const { return title_; }
    const QString &detail() const { return detail_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString title_;
    QString detail_;
};
