/*
 * Draws the support QR code block in one of three states: loading, picture or failure. The
 * constructor creates four child widgets at fixed positions and enters the loading state. Each
 * state method sets the visibility of all four, so the states can follow one another in any order
 * without leftovers from the previous one.
 */
#include "app/Account/ContactQrAccessoryView.h"

#include "app/Shared/HomeKit/HomeTheme.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>

namespace {

// The colour comes from the palette's placeholder role rather than a fixed value, so the text
// follows the palette in use.
QLabel *secondaryLabel(QWidget *parent, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(HomeTheme::systemFont(13));
    label->setAlignment(Qt::AlignCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

ContactQrAccessoryView::ContactQrAccessoryView()
    : imageView_(new QLabel(this))
    , caption_(secondaryLabel(this, QString()))
    , spinner_(new QProgressBar(this))
    , failure_(secondaryLabel(this, QStringLiteral("二维码加载失败,请直接联系客服。")))
{
    setObjectName(QStringLiteral("contactQrAccessory"));
    setFixedSize(kWidth, kHeight);
    // The frames of a bottom-left origin, turned to the top-left one.
    imageView_->setGeometry(0, 0, 180, 180);
    imageView_->setAlignment(Qt::AlignCenter);
    imageView_->setStyleSheet(QStringLiteral("background: white; border-radius: 6px;"));
    // Starts 6 below the picture and ends at 186 + 16 = 202, the fixed height of the view.
    caption_->setGeometry(0, 186, 180, 16);
    spinner_->setGeometry(70, 66, 40, 40);
    // An equal minimum and maximum turns the bar into a busy indicator with no percentage.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    failure_->setGeometry(12, 70, 156, 80);
    failure_->setWordWrap(true);
    showLoading();
}

void ContactQrAccessoryView::showLoading()
{
    spinner_->setVisible(true);
    imageView_->setVisible(false);
    caption_->setText(QStringLiteral("二维码加载中…"));
    caption_->setVisible(true);
    failure_->setVisible(false);
}

void ContactQrAccessoryView::show(const QImage &image)
{
    spinner_->setVisible(false);
    // Fits the picture into the 180 x 180 square without distortion: a 300 x 150 image becomes 180
    // x 90, centred on the white ground.
    imageView_->setPixmap(
        QPixmap::fromImage(image.scaled(imageView_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    imageView_->setVisible(true);
    caption_->setText(QStringLiteral("扫码联系客服"));
    caption_->setVisible(true);
    failure_->setVisible(false);
}

void ContactQrAccessoryView::showFailure()
{
    spinner_->setVisible(false);
    imageView_->setVisible(false);
    caption_->setVisible(false);
    failure_->setVisible(true);
}
