/*
 * Lays a transparent plain-text editor and a placeholder label over a white rounded box that the
 * parent paints. The editor sits in the layout, while the label is placed by hand above it. The
 * owner decides when the placeholder shows and listens to the editor for changes; setText is the
 * way back from the owner's state to the editor.
 */
#include "app/Classroom/LessonRatingCommentEditor.h"

#include "app/Classroom/LessonRatingTheme.h"

#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

constexpr int kInset = 6;
constexpr int kEditorHeight = 96;
constexpr qreal kRadius = 10;
constexpr QPoint kPlaceholderAt {12, 14};

} // namespace

LessonRatingCommentEditor::LessonRatingCommentEditor(QWidget *parent)
    : QWidget(parent)
    , editor_(new QPlainTextEdit(this))
    , placeholder_(new QLabel(QStringLiteral("请写下您的详细评价..."), this))
{
    setFixedHeight(kEditorHeight + 2 * kInset);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kInset, kInset, kInset, kInset);
    layout->addWidget(editor_);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setFont(LessonRatingTheme::font(15));
    // Tab moves on to the next widget instead of typing a tab character.
    editor_->setTabChangesFocus(true);
    QPalette palette = editor_->palette();
    // An opaque base would cover the rounded box drawn in paintEvent.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, LessonRatingTheme::ink);
    editor_->setPalette(palette);

    placeholder_->setFont(LessonRatingTheme::font(15));
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette placeholderPalette = placeholder_->palette();
    placeholderPalette.setColor(QPalette::WindowText, LessonRatingTheme::placeholder);
    placeholder_->setPalette(placeholderPalette);
    // The label is outside the layout, so it needs its own size and position.
    placeholder_->adjustSize();
    placeholder_->move(kPlaceholderAt);
    placeholder_->raise();
}

void LessonRatingCommentEditor::setText(const QString &text)
{
    // setPlainText emits textChanged and resets the cursor, so writing back the text just typed
    // would disturb typing and start another round of updates.
    if (editor_->toPlainText() == text)
        return;
    editor_->setPlainText(text);
    // After setPlainText the cursor is at the start; moving it lets typing go on after the text.
    editor_->moveCursor(QTextCursor::End);
}

void LessonRatingCommentEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath box =
        LessonRatingTheme::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius);
    painter.fillPath(box, Qt::white);
    painter.strokePath(box, QPen(LessonRatingTheme::border, 1));
}
