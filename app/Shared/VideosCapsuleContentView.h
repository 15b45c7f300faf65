#pragma once

#include "app/Shared/Style/InClassStyles.h"

#include <QPainterPath>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class IconOnlyButton;
class PassThroughImageView;
class PassThroughTextField;
class PassThroughView;
class QVBoxLayout;

// The collapsed panel's outline in `box`: rounded by `radius` on the two left corners only, as it
// hangs from the right edge of what it collapses over.
QPainterPath videosCapsuleOutline(const QRectF &box, double radius);

// The collapsed videos panel: a narrow column with grip, camera badge, participant count, up to
// four initials avatars and the expand chevron. Only the chevron takes clicks.
class VideosCapsuleContentView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxAvatars = 4;

    explicit VideosCapsuleContentView(const VideosCapsuleStyle &st = videosCapsule, QWidget *parent = nullptr);

    // Shows the count, the camera dot while a camera is on, and one avatar per initial (at most
    // four; one empty avatar when there are none). The avatars are rebuilt only when their
    // number changes.
    void update(int count, const QStringList &initials, bool camOn);
    using QWidget::update;

    // Called when the chevron is clicked.
    std::function<void()> onExpand;

    PassThroughTextField &gripLabel() const { return *gripLabel_; }
    PassThroughView &camBadge() const { return *camBadge_; }
    PassThroughImageView &camIcon() const { return *camIcon_; }
    PassThroughView &camDot() const { return *camDot_; }
    PassThroughTextField &countLabel() const { return *countLabel_; }
    IconOnlyButton &expandButton() const { return *expandButton_; }
    const std::vector<PassThroughTextField *> &avatarViews() const { return avatarViews_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildAvatars(int count);
    void placeCamDot();

    VideosCapsuleStyle st_;
    PassThroughTextField *gripLabel_;
    PassThroughView *camBadge_;
    PassThroughImageView *camIcon_;
    PassThroughView *camDot_;
    PassThroughTextField *countLabel_;
    QVBoxLayout *avatarsStack_;
    IconOnlyButton *expandButton_;
    std::vector<PassThroughTextField *> avatarViews_;
};
