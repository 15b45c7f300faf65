#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>

// A socket meeting participant without video: initials in a coloured circle (centred by their
// ink, not their line box), the display name, the microphone line and a role badge.
class MeetingAvatarTile : public QWidget {
public:
    static constexpr int kCircleSide = 60;
    static constexpr int kCircleTop = 30;

    explicit MeetingAvatarTile(QWidget *parent = nullptr);

    void update(const QString &name, const QString &role, bool muted, bool isSelf, bool cameraOn);

    const QString &displayName() const { return displayName_; }
    const QString &initials() const { return initials_; }
    const QString &stateText() const { return stateText_; }
    const QString &roleText() const { return roleText_; }
    QColor circleColor() const { return circleColor_; }
    QFont initialsFont() const;
    // The circle's rectangle in the tile.
    QRectF circleRect() const;
    // The baseline at which the initials' ink sits centred on the circle.
    static QPointF initialsOrigin(const QFont &font, const QString &initials, const QRectF &circle);
    static QColor avatarColor(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString displayName_ = QStringLiteral("参会人");
    QString initials_ = QStringLiteral("?");
    QString stateText_;
    QString roleText_ = QStringLiteral("参会人");
    bool hostRole_ = false;
    QColor circleColor_ = avatarColor(QString());
};
