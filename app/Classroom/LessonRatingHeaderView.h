#pragma once

#include <QWidget>

class QLabel;

// The header card of the rating window: the "★" badge, the end time line and the lesson's info
// line, each line only when it has something to say.
class LessonRatingHeaderView final : public QWidget {
    Q_OBJECT
public:
    // endedAt, startTime and endTime in seconds since 1970; the end time is written in the local zone.
    LessonRatingHeaderView(std::int64_t endedAt, const QString &infoLine, QWidget *parent = nullptr);

    QLabel *endTimeLabel() const { return endTime_; } // null without an end time
    QLabel *infoLabel() const { return info_; }       // null without an info line

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *endTime_ = nullptr;
    QLabel *info_ = nullptr;
};
