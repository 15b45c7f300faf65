#pragma once

#include <QLabel>

// A multi-line label whose natural size follows a preferred width: with a width set, the text
// wraps within it and the label asks for exactly the box the wrapped text needs.
class WrappingTextField final : public QLabel {
    Q_OBJECT
public:
    explicit WrappingTextField(QWidget *parent = nullptr);

    double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(double width);

    QSize sizeHint() const override;

private:
    double preferredMaxLayoutWidth_ = 0;
};
