/*
 * Builds the text labels of the replay views. Both functions return the same QLabel subclass, and
 * its word-wrap flag decides how it paints: off, it draws one elided line itself; on, it leaves
 * the work to QLabel. The labels have no parent, so the caller must give them one or delete them.
 */
#include "app/Replay/ReplayLabels.h"

#include "app/Shared/PaintedText.h"
#include "app/Shared/Style/StylePainting.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>

namespace {

// One line, elided at the tail: QLabel alone clips instead.
class ElidingLabel final : public QLabel {
public:
    using QLabel::QLabel;

    // With a minimum width of 0 a layout may make the label narrower than its text, which is what
    // brings the eliding into play.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (wordWrap())
            return QLabel::paintEvent(event);
        // QLabel's own painting is bypassed here, so colour, font and alignment must be taken from
        // the label by hand.
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        const QRect area = contentsRect();
        PaintedText::draw(painter, area, int(alignment()),
                          fontMetrics().elidedText(text(), Qt::ElideRight, area.width()), text());
    }
};

} // namespace

QLabel *replayMakeLabel(const QString &text, double size, QFont::Weight weight, const QColor &color)
{
    auto *label = new ElidingLabel(text);
    QFont font = inClassSystemFont(size);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // Without this QLabel would guess the format and could render a title containing tags as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    return label;
}

QLabel *replayMakeWrappingLabel(const QString &text, double size, QFont::Weight weight, const QColor &color)
{
    QLabel *label = replayMakeLabel(text, size, weight, color);
    label->setWordWrap(true);
    return label;
}
