#pragma once

#include "app/Shared/Cards/HomeCardActionButton.h"
#include "app/Shared/Cards/HomeCardLeadView.h"
#include "app/Shared/Cards/HomeCardMetaItem.h"
#include "app/Shared/Cards/HomeCardMetaView.h"
#include "app/Shared/Cards/HomeCardRowGeometry.h"
#include "app/Shared/HomeKit/HomeFlippedView.h"
#include "app/Shared/HomeKit/HomePassthroughLabel.h"

#include <functional>
#include <optional>
#include <vector>

// The one card row of the home lists: lead block, one-line title over a meta line, action buttons.
// A clickable card shows hover and press fills and the pointing hand, and calls onTap when a press
// is released inside it; its accessible role is a button (an inert card's a group).
class HomeCardRowView : public HomeFlippedView {
    Q_OBJECT
public:
    struct ActionSpec {
        QString title;
        HomeCardActionButton::Style style = HomeCardActionButton::Style::primary;
        bool enabled = true;
    };

    HomeCardRowView(HomeCardLeadView::Content lead, const QString &title, std::vector<HomeCardMetaItem> metaItems,
                    const std::vector<ActionSpec> &actions, bool clickable,
                    const std::optional<QString> &accessibilityText = {}, QWidget *parent = nullptr);

    std::function<void()> onTap;
    std::function<void(int)> onAction;

    HomeCardLeadView *leadView() const { return leadView_; }
    HomePassthroughLabel *titleLabel() const { return titleLabel_; }
    HomeCardMetaView *metaView() const { return metaView_; }
    const std::vector<HomeCardActionButton *> &actionButtons() const { return actionButtons_; }
    bool clickable() const { return clickable_; }
    bool hovered() const { return hovered_; }
    bool pressed() const { return pressed_; }

    HomeCardRowGeometry rowGeometry(double width) const;
    // The title, then every non-empty meta text in order, joined with "，".
    static QString spokenText(const QString &title, const std::vector<HomeCardMetaItem> &metaItems);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The accessible press: calls onTap on a clickable card; false on an inert one.
    Q_INVOKABLE bool accessibilityPress();
    // With action buttons, they are the card's accessible children.
    Q_INVOKABLE QWidgetList accessibilityChildren() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void applyGeometry();

    HomeCardLeadView::Content leadContent_;
    HomeCardLeadView *leadView_;
    HomePassthroughLabel *titleLabel_;
    HomeCardMetaView *metaView_;
    QString title_;
    std::vector<HomeCardMetaItem> metaItems_;
    std::vector<HomeCardActionButton *> actionButtons_;
    bool clickable_;
    bool hovered_ = false;
    bool pressed_ = false;
    int laidOutHeight_ = -1;
};
