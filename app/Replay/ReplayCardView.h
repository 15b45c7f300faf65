#pragma once

#include "app/Meeting/ReplayItem.h"

#include <QTimeZone>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// A classroom replay of the cards list: title and meta line, status and "看回放 ›", and a rating line
// when the item may be rated. A playable card opens on a click anywhere; any other is drawn at 72 %
// and ignores clicks, though its rate button still works.
class ReplayCardView final : public QWidget {
    Q_OBJECT
public:
    explicit ReplayCardView(ReplayItem item, const QTimeZone &timeZone = QTimeZone::systemTimeZone(),
                            QWidget *parent = nullptr);

    const ReplayItem &item() const { return item_; }
    QLabel *titleLabel() const { return titleLabel_; }
    QLabel *statusLabel() const { return statusLabel_; }
    QLabel *openLabel() const { return openLabel_; }
    QLabel *ratingLabel() const { return ratingLabel_; }
    // Absent when the item may not be rated.
    QPushButton *rateButton() const { return rateButton_; }

    std::function<void()> onOpen;
    std::function<void()> onRate;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    ReplayItem item_;
    bool playable_;
    bool pressed_ = false;
    QLabel *titleLabel_;
    QLabel *statusLabel_;
    QLabel *openLabel_;
    QLabel *ratingLabel_ = nullptr;
    QPushButton *rateButton_ = nullptr;
};
