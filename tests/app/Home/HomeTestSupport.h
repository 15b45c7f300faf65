#pragma once

#include <QRectF>
#include <QSizeF>

#include <ostream>

// Readable failure messages for geometry.
inline void PrintTo(const QRectF &r, std::ostream *os)
{
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
inline void PrintTo(const QSizeF &s, std::ostream *os)
{
    *os << s.width() << " x " << s.height();
}

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QWidget>

namespace qv::test {

// The pointer enters or leaves the widget, as the window system reports it.
inline void hover(QWidget &widget, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&widget, &leave);
    }
}

} // namespace qv::test
