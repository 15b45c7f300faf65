#pragma once

#include "app/RoomViews/MeetingNativeTopBarStyle.h"

#include <QColor>
#include <QWidget>

class QLabel;

// A rounded pill of the top bar's info line: a dot, then a short text.
class MeetingNativeTopBarPill final : public QWidget {
    Q_OBJECT
public:
    MeetingNativeTopBarPill(const QString &text, const QColor &ink, const QColor &dot, const QColor &fill,
                            const MeetingTopBarPillStyle &st = meetingTopBarPill, QWidget *parent = nullptr);

    QLabel &label() const { return *label_; }
    const QColor &dotColor() const { return dot_; }
    const QColor &fill() const { return fill_; }
    // Sets the three colours together.
    void setColors(const QColor &ink, const QColor &dot, const QColor &fill);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MeetingTopBarPillStyle st_;
    QLabel *label_;
    QColor dot_;
    QColor fill_;
};
