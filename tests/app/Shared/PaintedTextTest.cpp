// A wrapped painted text shows the whole lines that fit its space, and the lines it names as shown
// are the ones it draws.
#include "app/Shared/PaintedText.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <cmath>

namespace {

class WrappedText : public QWidget {
public:
    WrappedText(QString text, const QRectF &space)
        : text_(std::move(text))
        , space_(space)
    {
        resize(240, 200);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setPen(Qt::black);
        PaintedText::drawWholeLines(painter, space_, text_);
    }

private:
    QString text_;
    QRectF space_;
};

QImage drawn(const QString &text, const QRectF &space)
{
    WrappedText view(text, space);
    return view.grab().toImage();
}

TEST(PaintedTextTest, AWrappedTextDrawsTheWholeLinesThatFitAndNamesThem)
{
    const QString text = QStringLiteral("周三 19:30 开课 第 12 讲 共 24 讲 报名 123 456 人 已学 7 890 分钟");
    const QFont font;
    // A line's height as the text lays out (fallback fonts for the Chinese may make it taller
    // than the font's own).
    QTextLayout probe(text, font);
    probe.beginLayout();
    QTextLine first = probe.createLine();
    first.setLineWidth(1e6);
    const double line = first.height();
    probe.endLayout();
    const double width = QFontMetricsF(font).horizontalAdvance(QStringLiteral("周三 19:30 开课 第")) + 2;
    const struct {
        const char *name;
        double lines; // the space's height in lines
        bool whole;   // the text shows whole
    } cases[] {
        {"less than a line keeps the first", 0.4, false},
        {"one line", 1.0, false},
        {"two lines and a part", 2.6, false},
        {"room for all", 20.0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF space(10, 10, width, line * c.lines);
        const QString shown = PaintedText::wholeLines(text, font, space.size());
        EXPECT_FALSE(shown.isEmpty());
        EXPECT_TRUE(text.startsWith(shown));
        EXPECT_EQ(shown == text, c.whole) << shown.toStdString();
        // What it names as shown, drawn alone, is what it drew.
        EXPECT_TRUE(drawn(text, space) == drawn(shown, space));
        if (!c.whole)
            EXPECT_FALSE(drawn(text, space) == drawn(text, space.adjusted(0, 0, 0, line)));
        if (!c.whole) {
            const double kept =
                QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, shown).height();
            EXPECT_EQ(std::lround(kept / line), std::max(1L, std::lround(std::floor(c.lines))));
        }
    }
}

} // namespace
