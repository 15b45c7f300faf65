#include "app/Home/HomeScheduleRowView.h"

#include "app/Home/HomeSideRowStyles.h"
#include "app/Shared/HomeKit/HomeAccessibility.h"
#include "app/Shared/InClassIcon.h"

#include <QPainter>
#include <QPainterPath>

HomeScheduleRowView::HomeScheduleRowView(const HomeScheduleRow &row, QWidget *parent)
    : HomeSideRow(homeScheduleRowStyle.height, !row.meetingNo.isEmpty(), parent)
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
    const HomeScheduleRowStyle &st = homeScheduleRowStyle;
    const QColor &kind = row_.isMeeting ? HomeTheme::body : HomeTheme::brandDeep;
    const auto box = [&](const QRectF &rect, double radius) {
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        painter.fillPath(path, row_.isMeeting ? HomeTheme::surface2 : HomeTheme::brandSoft2);
        if (row_.isMeeting)
            painter.strokePath(path, QPen(HomeTheme::lineStrong, st.borderWidth));
    };
    box(st.tile.tile, st.tile.radius);
    inClassIconImage(row_.isMeeting ? InClassIcon::meeting : InClassIcon::classroom, st.tile.iconSize, kind)
        .paint(painter, st.tile.icon);
    drawText(painter, row_.title, st.titleFont.font(), HomeTheme::navy,
             QRectF(st.titleOrigin, QSizeF(width() - st.titleOrigin.x() - st.titleRightInset, st.titleHeight)));
    const QFont badgeFont = st.badgeFont.font();
    const QString badge = QStringLiteral("会议");
    const QRectF badgeRect(st.badgeOrigin,
                           QSizeF(textWidth(badge, badgeFont) + 2 * st.badgeTextInset.x(), st.badgeHeight));
    box(badgeRect, st.badgeRadius);
    drawText(painter, badge, badgeFont, kind, badgeRect.topLeft() + st.badgeTextInset);
    drawText(painter, metaText(row_), st.metaFont.font(), HomeTheme::mutedSoft,
             st.meta.translated(badgeRect.right() + st.metaGap, 0));
    if (row_.isLive) {
        const QString live = QStringLiteral("进行中");
        const double liveWidth = textWidth(live, badgeFont);
        const QRectF dot(QPointF(width() - liveWidth - st.liveRightInset, st.dotTop), st.dot);
        painter.setPen(Qt::NoPen);
        painter.setBrush(HomeTheme::successGreen);
        painter.drawEllipse(dot);
        drawText(painter, live, badgeFont, HomeTheme::successDeepGreen, QPointF(dot.right() + st.dotGap, st.liveTop));
    }
    drawBottomLine(painter, HomeTheme::hairline);
}
