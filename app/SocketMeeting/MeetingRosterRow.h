#pragma once

#include <QWidget>

#include <vector>

class QLabel;

// One row of the socket meeting roster: the name, "(我)" for the local user, then the badges at
// the trailing edge. The name takes the spare width of the line. When the name, whole, and the
// badges do not fit on one line, the badges go to lines of their own below it, so the name keeps
// its width and no badge reaches past the row's edge. The row owns its labels, in that order.
class MeetingRosterRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 6;
    static constexpr int lineGap = 4;

    MeetingRosterRow(QLabel *name, QLabel *me, std::vector<QLabel *> badges, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Places the labels for `width` (only when `place`); the height they take.
    int arrange(int width, bool place) const;

    QLabel *name_;
    QLabel *me_;
    std::vector<QLabel *> badges_;
};
