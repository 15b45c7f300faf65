#pragma once

#include "app/RoomViews/MeetingRoomStyles.h"

#include <QWidget>

class QLabel;

// The dark pill of a short message near the bottom of the window: at most two lines, wrapped by
// words, the pill sized by its message. Its owner writes the label, places, shows and hides it.
class MeetingNativeToastView final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingNativeToastView(const MeetingToastStyle &st = meetingToast, QWidget *parent = nullptr);

    QLabel &label() const { return *label_; }
    // The lines the message takes at `width` (the toast's), at most two.
    int lineCount(int width) const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int textWidth(int width) const;

    MeetingToastStyle st_;
    QLabel *label_;
};
