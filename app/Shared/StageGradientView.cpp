#include "app/Shared/StageGradientView.h"

#include <QLinearGradient>
#include <QPainter>

StageGradientView::StageGradientView(const StageGradientStyle &st, QWidget *parent)
    : QWidget(parent)
    , st_(st)
{}

void StageGradientView::paintEvent(QPaintEvent *)
{
    // Drawn from the bounds on every paint, so a resize never shows a stale or animated gradient.
    QLinearGradient gradient(0, 0, 0, height());
    for (const auto &[at, color] : st_.stops)
        gradient.setColorAt(at, color);
    QPainter painter(this);
    painter.fillRect(rect(), gradient);
}

DockScrimView::DockScrimView(QWidget *parent)
    : StageGradientView(dockScrim, parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}
