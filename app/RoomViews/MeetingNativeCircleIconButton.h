#pragma once

#include "app/RoomViews/MeetingRoomStyles.h"
#include "app/Shared/InClassIcon.h"

#include <QAbstractButton>
#include <QColor>

#include <functional>

// The round icon button of the top bar, side panel and share stage: a filled circle of the given
// diameter with the glyph drawn at a fixed share of it.
class MeetingNativeCircleIconButton final : public QAbstractButton {
    Q_OBJECT
public:
    MeetingNativeCircleIconButton(InClassIcon icon, double diameter, const QColor &tint, const QColor &fill,
                                  const MeetingCircleIconButtonStyle &st = meetingCircleIconButton,
                                  QWidget *parent = nullptr);

    std::function<void()> onClick = [] {};

    InClassIcon icon() const { return icon_; }
    const InClassIconImage &glyph() const { return glyph_; }
    // Draws another glyph from now on (the share stage's full-screen button).
    void setGlyph(const InClassIconImage &glyph);
    const QColor &fill() const { return fill_; }
    double diameter() const { return diameter_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    InClassIcon icon_;
    double diameter_;
    InClassIconImage glyph_;
    QColor fill_;
};
