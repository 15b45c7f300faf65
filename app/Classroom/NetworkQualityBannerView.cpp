/*
 * Lays out three labels of a weak-network warning in one horizontal row and paints a rounded box
 * behind them. The constructor copies the style, adds the labels in reading order and then resizes
 * the view to the layout's hint. Painting reads the same copied style, so colours and metrics come
 * from one place.
 */
#include "app/Classroom/NetworkQualityBannerView.h"

#include "app/Shared/Style/StylePainting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

const NetworkQualityBannerStyle &networkQualityBanner()
{
    // Filled by position, so the order must follow the struct: radius 12, fonts 15 and 14, spacing
    // 8, padding 14 by 9.
    static const NetworkQualityBannerStyle st {
        QColor(36, 29, 16), QColor(106, 81, 38), QColor(245, 189, 99), 12, 15, 14, 8, 14, 9,
    };
    return st;
}

NetworkQualityBannerView::NetworkQualityBannerView(const NetworkQualityBannerStyle &st, QWidget *parent)
    : QWidget(parent)
    , st_(st)
    , stack_(new QHBoxLayout(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    stack_->setSpacing(st_.spacing);
    stack_->setContentsMargins(st_.paddingX, st_.paddingY, st_.paddingX, st_.paddingY);
    stack_->setAlignment(Qt::AlignVCenter);
    iconLabel_ = addLabel(QString(QChar(0x26A0)), st_.titleFont, true);
    titleLabel_ = addLabel(QStringLiteral("网络不佳"), st_.titleFont, true);
    detailLabel_ = addLabel(QStringLiteral("音视频可能卡顿，请检查 Wi-Fi 或切换到移动网络"), st_.detailFont, false);
    // Comes last, because the hint covers only the labels added so far.
    resize(fittingSize());
}

QLabel *NetworkQualityBannerView::addLabel(const QString &text, double size, bool semibold)
{
    auto *label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setFont(inClassSystemFont(size, semibold));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, st_.text);
    label->setPalette(palette);
    stack_->addWidget(label);
    return label;
}

QSize NetworkQualityBannerView::fittingSize() const
{
    // The layout's hint already carries the 14 and 9 of padding on each side.
    return stack_->sizeHint();
}

void NetworkQualityBannerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(st_.border, 1));
    painter.setBrush(st_.background);
    // The half-pixel inset keeps the whole 1-wide stroke inside the widget: at a width of 200 its
    // centre runs from 0.5 to 199.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), st_.radius, st_.radius);
}
