#pragma once

#include "app/Shared/Style/InClassStyles.h"

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

class DecorationLayer;

// The rounded bar behind a dock's control cells (the classroom dock, the share control bars).
// It paints its fill and border, and a glass dock its soft drop shadow, which a layer beneath the
// bar draws from the shadow path so it may spread past the bar.
class InClassDockBackgroundView final : public QWidget {
    Q_OBJECT
public:
    explicit InClassDockBackgroundView(QWidget *parent = nullptr);
    ~InClassDockBackgroundView() override;

    // When true, each layout pass refreshes the shadow path from the current size.
    bool showsShadowPath() const { return showsShadowPath_; }
    void setShowsShadowPath(bool shows) { showsShadowPath_ = shows; }

    const InClassDockStyle &dockStyle() const { return st_; }
    void setDockStyle(const InClassDockStyle &st);
    // The outline the shadow is cast from, in the view's coordinates; empty until first set.
    const QPainterPath &shadowPath() const { return shadowPath_; }
    void setShadowPath(const QPainterPath &path);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildShadow();

    InClassDockStyle st_ = glassDock;
    bool showsShadowPath_ = false;
    QPainterPath shadowPath_;
    QPointer<DecorationLayer> shadowLayer_;
};

namespace InClassDock {

enum class Variant { glass = 0, solid = 1 };

// Gives the view the dock's looks for the variant; its corners are half the size set's bar.
InClassDockBackgroundView &style(InClassDockBackgroundView &view, const InClassTokens::ControlSize &size,
                                 Variant variant);
// Sets the view's shadow path to its bounds, rounded by half their height (at most half their
// width); leaves it as it is while the view is 1 pixel wide or high, or less.
void updateShadowPath(InClassDockBackgroundView &view);

} // namespace InClassDock
