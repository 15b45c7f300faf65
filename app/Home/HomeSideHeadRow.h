#pragma once

#include "app/Home/HomeSideRow.h"

// A section head of the side column: its title and a link to the whole list.
class HomeSideHeadRow : public HomeSideRow {
    Q_OBJECT
public:
    HomeSideHeadRow(const QString &title, const QString &linkTitle, QWidget *parent = nullptr);

    const QString &title() const { return title_; }
    const QString &linkTitle() const { return linkTitle_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString title_;
    QString linkTitle_;
};
