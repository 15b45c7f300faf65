#pragma once

#include "app/Account/HomeCircleIconButton.h"
#include "app/Home/HomeJoinTextField.h"
#include "app/Shared/HomeKit/HomeMiniButton.h"
#include "app/Shared/HomeKit/HomePassthroughImageView.h"

#include <QWidget>

#include <functional>

// The rounded bar into which the user types or pastes a meeting link, number or short code, with
// clear, scan and go buttons. A click anywhere off its buttons puts the caret into the field. The
// owner reads the field's text and decides what the callbacks do.
class HomeJoinBarView : public QWidget {
    Q_OBJECT
public:
    explicit HomeJoinBarView(QWidget *parent = nullptr);

    HomeJoinTextField *field() const { return field_; }
    HomeCircleIconButton *clearButton() const { return clearButton_; }
    HomeMiniButton *scanButton() const { return scanButton_; }
    HomeMiniButton *goButton() const { return goButton_; }
    QWidget *lead() const { return lead_; }
    QWidget *separator() const { return separator_; }

    std::function<void()> onGo;
    std::function<void()> onScan;
    std::function<void()> onFocus;
    std::function<void()> onTextChange;

    // Shows `text` at once, also while it is being edited, without calling onTextChange.
    void setText(const QString &text);
    void refreshClear();
    // Compact: no lead box, the field starts 14 from the left edge.
    void applyCompact(bool compact);
    bool compact() const { return compact_; }
    // The border colour of the bar (the owner shows errors in it).
    void setBorderColor(const QColor &color);
    const QColor &borderColor() const { return borderColor_; }

    struct Frames {
        QRectF lead;
        QRectF leadIcon; // in the lead box
        QRectF field;
        QRectF clear;
        QRectF scan;
        QRectF separator;
        QRectF go;
    };
    static Frames frames(QSizeF size, bool compact);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void clearTapped();
    void focusField();
    void applyFrames();

    HomeJoinTextField *field_;
    HomeCircleIconButton *clearButton_;
    HomeMiniButton *scanButton_;
    HomeMiniButton *goButton_;
    QWidget *lead_;
    HomePassthroughImageView *leadIcon_;
    QWidget *separator_;
    QColor borderColor_;
    bool compact_ = false;
};
