#pragma once

#include "app/RoomViews/MeetingRoomStyles.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QLabel;

// The round initial-letter badge of a person without video. The letter comes from the name, the
// fill from the identity alone, so a rename changes the letter but never the colour. The view is
// round at any size: its corner radius is half its height.
class MeetingNativeAvatarView final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingNativeAvatarView(double size, const MeetingAvatarStyle &st = meetingAvatar,
                                     QWidget *parent = nullptr);

    // The upper-case form of the first user-perceived character of the trimmed name (whole, so
    // one letter may become two); "?" for a blank name.
    static QString letter(const QString &name);

    void configure(const QString &identity, const QString &name, std::optional<QColor> ring = std::nullopt);
    // Takes a new diameter: the letter font follows it.
    void setDiameter(double size);

    QLabel &label() const { return *label_; }
    const QString &name() const { return name_; }
    double size() const { return size_; }
    const QColor &fill() const { return fill_; }
    const std::optional<QColor> &ring() const { return ring_; }
    double cornerRadius() const { return height() / 2.0; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void centreLabel();

    MeetingAvatarStyle st_;
    QLabel *label_;
    QString name_;
    double size_;
    QColor fill_;
    std::optional<QColor> ring_;
};
