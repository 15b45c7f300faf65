#pragma once

#include "app/Shared/Style/InClassStyles.h"

#include <QWidget>

#include <functional>

class IconOnlyButton;
class PassThroughTextField;

// The title row of the expanded videos panel: grip, title, participant count and the chevron that
// collapses or expands the panel. Only the chevron takes clicks; everything else falls through to
// the drag handle the row sits on.
class VideosHeaderContentView final : public QWidget {
    Q_OBJECT
public:
    static inline const QString expandTip = QStringLiteral("展开互动视频(点胶囊任意处也可展开)");
    static inline const QString collapseTip = QStringLiteral("收起互动视频(收起后不遮挡投屏内容)");

    explicit VideosHeaderContentView(bool collapsed, const VideosHeaderStyle &st = videosHeader,
                                     QWidget *parent = nullptr);

    bool collapsed() const { return collapsed_; }
    void setCollapsed(bool collapsed);
    // Called when the chevron is clicked.
    std::function<void()> onToggle;

    PassThroughTextField &gripLabel() const { return *gripLabel_; }
    PassThroughTextField &titleLabel() const { return *titleLabel_; }
    PassThroughTextField &countLabel() const { return *countLabel_; }
    IconOnlyButton &chevronButton() const { return *chevronButton_; }

private:
    void updateChevron();

    VideosHeaderStyle st_;
    PassThroughTextField *gripLabel_;
    PassThroughTextField *titleLabel_;
    PassThroughTextField *countLabel_;
    IconOnlyButton *chevronButton_;
    bool collapsed_;
};
