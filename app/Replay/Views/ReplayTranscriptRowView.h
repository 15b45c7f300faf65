#pragma once

#include "app/Replay/ReplayPayload.h"

#include <QWidget>

#include <functional>

class QLabel;

// One transcript line: time, speaker and text over a separator. A line with a time offset is
// seekable: it lights up under the pointer, shows a hand and seeks on a press.
class ReplayTranscriptRowView final : public QWidget {
    Q_OBJECT
public:
    ReplayTranscriptRowView(ReplayTranscriptLine line, bool seekable, QWidget *parent = nullptr);

    // Where the speaker and the text start: 8 after the time column, which holds a whole
    // "00:00:00" in the time's font (56 wide where the font's digits allow).
    static int textLeft();

    const ReplayTranscriptLine line;
    const bool seekable;
    std::function<void()> onSeek;
    bool hovered() const { return hovered_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QLabel *timeLabel_;
    QLabel *nameLabel_;
    QLabel *textLabel_;
    bool hovered_ = false;
};
