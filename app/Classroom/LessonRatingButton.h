#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

#include <optional>

// A plain button of the rating window that is all box: a rounded fill with an optional border
// and its label (a line of text, or an emoji over a title), taking clicks on its whole rectangle.
class LessonRatingButton final : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        qreal radius = 8;
        QColor fill;
        qreal fillOpacity = 1.0;
        std::optional<QColor> border; // 1 wide
        QColor text;
        QFont font;
        // A label too wide shrinks down to this part of its size, and is then elided.
        qreal minimumScale = 1.0;
        QString emoji; // drawn above the text when set
        QFont emojiFont;
        qreal emojiOpacity = 1.0;
        qreal emojiSpacing = 6;
        qreal disabledOpacity = 1.0; // the whole button while disabled

        bool operator==(const Look &) const = default;
    };

    explicit LessonRatingButton(QWidget *parent = nullptr);

    void setLook(const Look &look);
    const Look &look() const { return look_; }
    // The font size the label is drawn at, after any shrinking.
    qreal labelFontSize() const;
    // The label as drawn: the text, or its elided form.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    QFont fittedFont() const;
    qreal textWidthAvailable() const;

    Look look_;
};
