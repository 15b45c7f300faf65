#pragma once

#include "app/Replay/Views/ReplaySidePanelLogic.h"

#include <QWidget>

class QLabel;

// One key and its wrapping value in the information pane.
class ReplayInfoRowView final : public QWidget {
    Q_OBJECT
public:
    explicit ReplayInfoRowView(const ReplayInfoRow &row, QWidget *parent = nullptr);

    QLabel *keyLabel() const { return keyLabel_; }
    QLabel *valueLabel() const { return valueLabel_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *keyLabel_;
    QLabel *valueLabel_;
};
