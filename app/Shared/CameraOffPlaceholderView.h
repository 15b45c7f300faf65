#pragma once

#include "app/Shared/Style/StageStyles.h"

#include <QWidget>

#include <optional>

class PassThroughImageView;
class PassThroughView;
class QLabel;

// Stands in for a participant's video when there is none: a coloured disc with the name's initial
// (or a people glyph), the name, a hint with an optional camera-off glyph and an optional second
// hint line.
class CameraOffPlaceholderView final : public QWidget {
    Q_OBJECT
public:
    CameraOffPlaceholderView(const QString &name, const QString &hint, bool showHintIcon,
                             const CameraOffPlaceholderStyle &st = cameraOffPlaceholder, QWidget *parent = nullptr);

    // Changes what differs; the second line hides when absent or empty.
    void update(const QString &name, const QString &hint, const std::optional<QString> &subHint = std::nullopt);

    // The palette index of a name: the sum of its Unicode scalar values mod 6; the last without one.
    static int colorIndex(const QString &name);
    // The first grapheme of the trimmed name, upper-cased when ASCII; empty without one.
    static QString initial(const QString &name);
    // The disc's diameter for a view of `size`.
    static double diameterFor(QSizeF size, const CameraOffPlaceholderStyle &st = cameraOffPlaceholder);

    const QString &displayName() const { return displayName_; }
    double avatarDiameter() const { return avatarDiameter_; }
    PassThroughView *avatarCircle() const { return avatarCircle_; }
    QLabel *avatarLabel() const { return avatarLabel_; }
    PassThroughImageView *avatarIcon() const { return avatarIcon_; }
    QLabel *nameLabel() const { return nameLabel_; }
    PassThroughImageView *hintIcon() const { return hintIcon_; }
    QLabel *hintLabel() const { return hintLabel_; }
    QLabel *subLabel() const { return subLabel_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshAvatarContent();
    void applyDiameter();
    void placeAvatarContent();

    const CameraOffPlaceholderStyle &st_;
    PassThroughView *const avatarCircle_;
    QLabel *const avatarLabel_;
    PassThroughImageView *const avatarIcon_;
    QLabel *const nameLabel_;
    PassThroughImageView *const hintIcon_;
    QLabel *const hintLabel_;
    QLabel *const subLabel_;
    const bool showsHintIcon_;
    double avatarDiameter_ = 0;
    QString displayName_;
};
