/*
 * Shows a fixed warning made of an icon, a title and a detail line inside a painted box. sizeHint
 * and layOut add up the same insets and gaps, so at the hinted width the detail line just fits.
 * detail_ keeps the full text, since the label may hold a shortened one.
 */
#include "app/RoomViews/MeetingNativeNetworkBannerView.h"

#include "app/Shared/Style/StylePainting.h"

#include <QLabel>
#include <QPainter>

namespace {

QLabel *makeLabel(QWidget *parent, const QString &text, const TextStyle &style)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    applyTextStyle(*label, style);
    return label;
}

} // namespace

MeetingNativeNetworkBannerView::MeetingNativeNetworkBannerView(const MeetingNetworkBannerStyle &st, QWidget *parent)
    : QWidget(parent)
    , st_(st)
    , detail_(QStringLiteral("音视频可能卡顿，请检查 Wi-Fi 或切换到移动网络"))
{
    // The labels are created in the body because detail_ is declared after them and gets its text
    // last.
    iconLabel_ = makeLabel(this, QStringLiteral("⚠"), st_.icon);
    titleLabel_ = makeLabel(this, QStringLiteral("网络不佳"), st_.title);
    detailLabel_ = makeLabel(this, detail_, st_.detail);
    resize(sizeHint());
}

QSize MeetingNativeNetworkBannerView::sizeHint() const
{
    const QSize icon = iconLabel_->sizeHint();
    const QSize title = titleLabel_->sizeHint();
    // Measured from detail_, not from the label, or the hint would shrink along with a shortened
    // text.
    const int detailWidth = detailLabel_->fontMetrics().horizontalAdvance(detail_);
    const int width = int(st_.insetX) + icon.width() + int(st_.iconGap) + detailWidth + int(st_.insetX);
    const int height =
        int(st_.insetY) + title.height() + int(st_.titleGap) + detailLabel_->sizeHint().height() + int(st_.insetY);
    return {width, height};
}

void MeetingNativeNetworkBannerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBox(painter, rect(), st_.box);
}

void MeetingNativeNetworkBannerView::resizeEvent(QResizeEvent *)
{
    layOut();
}

void MeetingNativeNetworkBannerView::layOut()
{
    const int x = int(st_.insetX);
    const int y = int(st_.insetY);
    iconLabel_->setGeometry(QRect(QPoint(x, y), iconLabel_->sizeHint()));
    // right() is left + width - 1: an icon at 12 and 16 wide ends at 27, so 28 is the first free
    // pixel.
    const int textLeft = iconLabel_->geometry().right() + 1 + int(st_.iconGap);
    titleLabel_->setGeometry(QRect(QPoint(textLeft, y), titleLabel_->sizeHint()));
    const int detailTop = titleLabel_->geometry().bottom() + 1 + int(st_.titleGap);
    const int detailWidth = std::max(width() - x - textLeft, 0);
    detailLabel_->setGeometry(textLeft, detailTop, detailWidth, detailLabel_->sizeHint().height());
    // Narrower than its text, the line ends in an ellipsis.
    const QFontMetrics metrics = detailLabel_->fontMetrics();
    // Starts from the full text each time, so the line is restored when the banner widens.
    detailLabel_->setText(metrics.horizontalAdvance(detail_) <= detailWidth
                              ? detail_
                              : metrics.elidedText(detail_, Qt::ElideRight, detailWidth));
}
