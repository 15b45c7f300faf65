#pragma once

#include <QPushButton>

// A side-panel tab: its natural width plus room on both sides, and never lower than a tab row.
class PanelTabButton final : public QPushButton {
    Q_OBJECT
public:
    static constexpr int extraWidth = 28;
    static constexpr int minHeight = 30;

    using QPushButton::QPushButton;

    QSize sizeHint() const override;
};
