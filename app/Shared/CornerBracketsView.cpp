/*
 * Strokes four separate L shapes just inside the widget's edges. The path is computed by a static
 * function from bounds and style alone, and painting calls it afresh with the current rectangle,
 * so a resize needs no stored geometry.
 */
#include "app/Shared/CornerBracketsView.h"

#include <QPainter>

#include <algorithm>

CornerBracketsView::CornerBracketsView(QWidget *parent, const CornerBracketsStyle &st)
    : QWidget(parent)
    , st_(st)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QPainterPath CornerBracketsView::bracketsPath(const QRectF &bounds, const CornerBracketsStyle &st)
{
    const QRectF r = bounds.adjusted(st.inset, st.inset, -st.inset, -st.inset);
    // Half the shorter side is the limit at which two arms on one edge meet without overlapping:
    // in a 100 by 40 inset area a length of 24 becomes 20.
    const double arm = std::min(std::min(r.width(), r.height()) / 2, st.length);
    QPainterPath path;
    const auto bracket = [&path](QPointF from, QPointF corner, QPointF to) {
        // Starting a new subpath keeps one corner from being joined to the next.
        path.moveTo(from);
        path.lineTo(corner);
        path.lineTo(to);
    };
    bracket({r.left(), r.top() + arm}, r.topLeft(), {r.left() + arm, r.top()});
    bracket({r.right() - arm, r.top()}, r.topRight(), {r.right(), r.top() + arm});
    bracket({r.left(), r.bottom() - arm}, r.bottomLeft(), {r.left() + arm, r.bottom()});
    bracket({r.right() - arm, r.bottom()}, r.bottomRight(), {r.right(), r.bottom() - arm});
    return path;
}

void CornerBracketsView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(bracketsPath(rect(), st_), QPen(st_.color, st_.lineWidth, Qt::SolidLine, Qt::RoundCap));
}
