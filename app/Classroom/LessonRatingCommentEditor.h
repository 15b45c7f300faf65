#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;

// The comment box: a plain-text editor inside a rounded 108-point box, with its placeholder laid
// over it and transparent for the mouse, so a click on the placeholder reaches the editor.
class LessonRatingCommentEditor final : public QWidget {
    Q_OBJECT
public:
    explicit LessonRatingCommentEditor(QWidget *parent = nullptr);

    QPlainTextEdit *editor() const { return editor_; }
    QLabel *placeholder() const { return placeholder_; }

    // Shows the text unless the editor already holds it, keeping the cursor at the end.
    void setText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPlainTextEdit *editor_;
    QLabel *placeholder_;
};
