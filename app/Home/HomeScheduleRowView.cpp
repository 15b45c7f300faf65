/*
 * Paints a schedule row as a tile, a title and a second line of badge, meta text and, for a live
 * row, a dot with its text. The second line is measured before it is drawn: the badge from the
 * left, the live mark from the right, and the meta text cut by fittedMeta to the room between.
 * Meeting and class rows differ in icon and colours.
 */
#include "app/Home/HomeScheduleRowView.h"

#include "app/Home/HomeSideRowStyles.h"
#include "app/Shared/HomeKit/HomeAccessibility.h"
#include "app/Shared/InClassIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <vector>

HomeScheduleRowView::HomeScheduleRowView(const HomeScheduleRow &row, QWidget *parent)
    : HomeSideRow(homeScheduleRowStyle.height, !row.meetingNo.isEmpty(), parent)
    , row_(row)
{
    // A row that can't be clicked gets neither the button role nor a name here, so it isn't
    // announced as something to press.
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

QString HomeScheduleRowView::fittedMeta(const QString &text, const QFont &font, double width)
{
    if (textWidth(text, font) <= width)
        return text;
    // Digits with the spaces, colons and dashes between them ("123 456 789", "09:30–10:30") read
    // as one number: a cut never falls inside one.
    static const QRegularExpression number(QStringLiteral(u"\\d(?:[\\d :.\\-–]*\\d)?"));
    // inside[i] means that a cut before index i would split a number. In "ab 12:30" the number
    // spans 3 to 8, so cuts at 4 to 7 are barred and 3 stays allowed.
    std::vector<bool> inside(text.size() + 1, false);
    for (auto it = number.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        for (qsizetype i = match.capturedStart() + 1; i < match.capturedEnd(); ++i)
            inside[i] = true;
    }
    const QString ellipsis = QStringLiteral(u"…");
    // Goes from the longest head down, so the first one that fits keeps the most text. A cut
    // before a low surrogate would halve a character and is skipped.
    for (qsizetype cut = text.size() - 1; cut > 0; --cut) {
        if (inside[cut] || text.at(cut).isLowSurrogate())
            continue;
        QString head = text.left(cut);
        // Drops a separator left at the end: "09:30 · Room" cut after the dot becomes "09:30…",
        // not "09:30 ·…".
        while (!head.isEmpty() && (head.back().isSpace() || head.back() == u'\u00B7'))
            head.chop(1);
        if (!head.isEmpty() && textWidth(head + ellipsis, font) <= width)
            return head + ellipsis;
    }
    // No head fits beside the ellipsis; a width too small even for the ellipsis gives an empty
    // string.
    return textWidth(ellipsis, font) <= width ? ellipsis : QString();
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
    const QString live = QStringLiteral("进行中");
    // The dot is placed back from the right edge by the live text's width, and before the meta
    // text, which in a live row has to end left of it.
    const QRectF dot(QPointF(width() - textWidth(live, badgeFont) - st.liveRightInset, st.dotTop), st.dot);
    const double metaX = badgeRect.right() + st.metaGap;
    const double metaEnd = row_.isLive ? dot.left() - st.metaLiveGap : width();
    const QFont metaFont = st.metaFont.font();
    // In a narrow row metaEnd - metaX can turn negative; fittedMeta then returns an empty string.
    drawText(painter, fittedMeta(metaText(row_), metaFont, metaEnd - metaX), metaFont, HomeTheme::mutedSoft,
             QPointF(metaX, st.metaTop));
    if (row_.isLive) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(HomeTheme::successGreen);
        painter.drawEllipse(dot);
        drawText(painter, live, badgeFont, HomeTheme::successDeepGreen, QPointF(dot.right() + st.dotGap, st.liveTop));
    }
    drawBottomLine(painter, HomeTheme::hairline);
}
