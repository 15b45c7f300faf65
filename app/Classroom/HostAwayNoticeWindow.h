#pragma once

#include <QWidget>

// The participant's notice that the host stepped away, for when the classroom window cannot be
// seen: a 440 x 96 dark card at level 1002 that ignores the mouse and never enters a capture.
class HostAwayNoticeWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize {440, 96};
    static constexpr int kLevel = 1002;

    HostAwayNoticeWindow();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
