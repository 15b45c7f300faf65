#include "app/Home/HomeScheduleRowView.h"

#include "app/Home/HomeAccessibility.h"
#include "app/Home/HomeTheme.h"
#include "app/Shared/InClassIcon.h"

#include <QPainter>
#include <QPainterPath>

HomeScheduleRowView::HomeScheduleRowView(const HomeScheduleRow &row, QWidget *parent)
    : HomeSideRow(46, !row.meetingNo.isEmpty(), parent)
    , row_(row)
{
    if (clickable()) {
        setHomeAccessibleRole(this, QAccessible::Button);
        setAccessibleName(row.title + QLatin1Char(',') + row.timeText +
                          (row.isLive ? QStringLiteral(",进行中") : QString()));
    }
}

QString HomeScheduleRowView::metaText(const HomeScheduleRow &row)
{
    return row.detail.isEmpty() ? row.timeText : row.timeText + QStringLiteral(" \u00B7 ") + row.detail;
}

void HomeScheduleRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor &kind = row_.isMeeting ? HomeTheme::body : HomeTheme::brandDeep;
    const auto box = [&](const QRectF &rect, double radius) {
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        painter.fillPath(path, row_.isMeeting ? HomeTheme::surface2 : HomeTheme::brandSoft2);
        if (row_.isMeeting)
            painter.strokePath(path, QPen(HomeTheme::lineStrong, 1));
    };
    box(QRectF(0, 7, 32, 32), 10);
    inClassIconImage(row_.isMeeting ? InClassIcon::meeting : InClassIcon::classroom, 17, kind)
        .paint(painter, QRectF(8, 15, 17, 17));
    drawText(painter, row_.title, HomeTheme::systemFont(15, QFont::DemiBold), HomeTheme::navy,
             QRectF(43, 6, width() - 47, 17));
    const QFont badgeFont = HomeTheme::systemFont(12.5, QFont::DemiBold);
    const QString badge = QStringLiteral("会议");
    const QRectF badgeRect(43, 25, textWidth(badge, badgeFont) + 12, 18);
    box(badgeRect, 6);
    drawText(painter, badge, badgeFont, kind, badgeRect.topLeft() + QPointF(6, 4));
    drawText(painter, metaText(row_), HomeTheme::systemFont(14), HomeTheme::mutedSoft,
             QRectF(badgeRect.right() + 6, 26, 180, 16));
    if (row_.isLive) {
        const QString live = QStringLiteral("进行中");
        const double liveWidth = textWidth(live, badgeFont);
        const QRectF dot(width() - liveWidth - 10, 30, 6, 6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(HomeTheme::successGreen);
        painter.drawEllipse(dot);
        drawText(painter, live, badgeFont, HomeTheme::successDeepGreen, QPointF(dot.right() + 4, 26));
    }
    drawBottomLine(painter, HomeTheme::hairline);
}
