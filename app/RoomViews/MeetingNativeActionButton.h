#pragma once

#include "app/RoomViews/MeetingRoomStyles.h"

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <optional>

// The flat text button of dialogs, cards and the share stage. Its owner sets the title, font,
// text colour, corner radius, normal background and `onClick`. While the pointer is over an
// enabled button the background is `hoverBackground`, else the normal one blended towards white.
class MeetingNativeActionButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit MeetingNativeActionButton(const MeetingActionButtonStyle &st = meetingActionButton,
                                       QWidget *parent = nullptr);

    std::function<void()> onClick;
    QColor normalBackground = Qt::transparent;
    std::optional<QColor> hoverBackground;
    // An outline inside the edge, none when the width is 0.
    QColor borderColor = Qt::transparent;
    double borderWidth = 0;

    void setTextColor(const QColor &color);
    void setCornerRadius(double radius);
    void setMargins(double x, double y);
    // The fill painted now.
    const QColor &background() const { return background_; }
    // Puts the normal background on; owners call it after changing `normalBackground`.
    void applyNormalBackground();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    MeetingActionButtonStyle st_;
    QColor background_ = Qt::transparent;
    QColor textColor_ = Qt::white;
    double radius_ = 0;
    double marginX_ = 0, marginY_ = 0;
};
