#pragma once

#include "app/Meeting/MeetingNativeLogic.h"
#include "app/Shared/InClassIcon.h"

#include <QWidget>

#include <optional>

class InClassIconView;
class QLabel;

// The small pill in a member row's state line naming the device a participant joined from.
// Starts empty and hidden.
class MeetingNativeDeviceBadgeView final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingNativeDeviceBadgeView(QWidget *parent = nullptr);

    // The glyph of a device kind; none for a kind without one.
    static std::optional<InClassIcon> icon(const QString &kind);
    // Shows the badge; hidden without one or for a kind without a glyph.
    void configure(const std::optional<MeetingNativeLogic::DeviceBadge> &badge);

    InClassIconView &iconView() const { return *iconView_; }
    QLabel &label() const { return *label_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    InClassIconView *iconView_;
    QLabel *label_;
};
