#pragma once

#include <QLineEdit>

#include <functional>

// The join bar's text field; onFocus runs each time it takes the keyboard focus.
class HomeJoinTextField : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

    std::function<void()> onFocus;

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        QLineEdit::focusInEvent(event);
        if (onFocus)
            onFocus();
    }
};
