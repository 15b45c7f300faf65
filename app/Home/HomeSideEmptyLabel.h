#pragma once

#include "app/Home/HomeSideRow.h"

// The quiet text of an empty side-column list.
class HomeSideEmptyLabel : public HomeSideRow {
    Q_OBJECT
public:
    explicit HomeSideEmptyLabel(const QString &text, QWidget *parent = nullptr);

    const QString &text() const { return text_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
};
