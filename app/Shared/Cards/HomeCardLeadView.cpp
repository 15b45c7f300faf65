/*
 * Paints the block at the head of a card row, either as hour and day text or as a cover picture.
 * The content is fixed at construction and its kind picks the drawing path at each paint. For a
 * cover, the constructor asks the cache for the picture, which comes back through setCoverImage
 * and triggers a repaint; until then a placeholder icon is drawn.
 */
#include "app/Shared/Cards/HomeCardLeadView.h"

#include "app/Shared/Cards/HomeCardStyles.h"
#include "app/Shared/Cards/HomeCardTokens.h"
#include "app/Shared/Cards/MeetingCoverCache.h"
#include "app/Shared/InClassIcon.h"
#include "app/Shared/PaintedText.h"
#include "app/Shared/Style/InClassStyles.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>

namespace {

// Radii, text tops and icon size in widget coordinates; the tops are measured from the block's
// upper edge.
struct LeadStyle {
    double timeRadius = 12;
    double hourTop = 7;
    double dayTop = 27;
    double dayAlpha = 0.75;
    double coverRadius = 10;
    double placeholderIcon = 18;
};
const LeadStyle leadStyle;

// Centres horizontally by measured width, while `top` is the upper edge of the text's line box.
// TextDontClip keeps glyphs that reach past the measured box from being cut.
void drawCentredText(QPainter &painter, const QString &text, const QFont &font, const QColor &color, double midX,
                     double top)
{
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(color);
    const double width = metrics.horizontalAdvance(text);
    PaintedText::draw(painter, QRectF(midX - width / 2, top, width, metrics.height()),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}

} // namespace

void drawAspectFill(QPainter &painter, const QImage &image, const QRectF &bounds)
{
    if (image.width() <= 0 || image.height() <= 0)
        return;
    // The larger ratio covers both sides. A 200 x 100 image on 50 x 50 bounds gets max(0.25, 0.5)
    // = 0.5, so it is drawn 100 x 50 and overhangs by 25 left and right; the caller has to clip.
    const double scale = std::max(bounds.width() / image.width(), bounds.height() / image.height());
    const QSizeF size(image.width() * scale, image.height() * scale);
    painter.drawImage(QRectF(bounds.center() - QPointF(size.width() / 2, size.height() / 2), size), image);
}

// The body reads content_, since the parameter has been moved from. A cached cover may call
// setCoverImage before the constructor returns, which works because the members are already
// initialised.
HomeCardLeadView::HomeCardLeadView(Content content, QWidget *parent)
    : HomeFlippedView(parent)
    , content_(std::move(content))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A cached cover is taken at once; a fetched one arrives later, if this view still exists.
    if (content_.kind == Content::Kind::cover)
        MeetingCoverCache::load(content_.coverUrl, [view = QPointer<HomeCardLeadView>(this)](const QImage &image) {
            if (view)
                view->setCoverImage(image);
        });
}

void HomeCardLeadView::setCoverImage(const QImage &image)
{
    // An image without pixels leaves the current picture or placeholder in place.
    if (image.width() <= 0 || image.height() <= 0)
        return;
    coverImage_ = image;
    update();
}

void HomeCardLeadView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (content_.kind == Content::Kind::time)
        drawTimeBlock(painter);
    else
        drawCover(painter);
}

void HomeCardLeadView::drawTimeBlock(QPainter &painter)
{
    QPainterPath block;
    block.addRoundedRect(rect(), leadStyle.timeRadius, leadStyle.timeRadius);
    painter.fillPath(block, HomeCardTokens::timeBlockFill);
    const double midX = width() / 2.0;
    drawCentredText(painter, content_.time.hourMinute, HomeCardTokens::timeFont(), HomeCardTokens::timeBlockText, midX,
                    leadStyle.hourTop);
    // Without a day the hour keeps its usual top and is not centred again.
    if (!content_.time.day.isEmpty())
        drawCentredText(painter, content_.time.day, HomeCardTokens::dayFont(),
                        withAlpha(HomeCardTokens::timeBlockText, leadStyle.dayAlpha), midX, leadStyle.dayTop);
}

void HomeCardLeadView::drawCover(QPainter &painter)
{
    const QRectF bounds = rect();
    QPainterPath path;
    path.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), leadStyle.coverRadius, leadStyle.coverRadius);
    if (coverImage_) {
        // The clip must end before the border is stroked, or the outer half of the line would be
        // cut off.
        painter.save();
        painter.setClipPath(path);
        drawAspectFill(painter, *coverImage_, bounds);
        painter.restore();
    } else {
        painter.fillPath(path, HomeTheme::surface2);
        const double icon = leadStyle.placeholderIcon;
        inClassIconImage(InClassIcon::meeting, icon, HomeTheme::body)
            .paint(painter, QRectF(bounds.center().x() - icon / 2, bounds.center().y() - icon / 2, icon, icon));
    }
    painter.strokePath(path, QPen(HomeCardTokens::cardBorder, homeCardStyle.borderWidth));
}
