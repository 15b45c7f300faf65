/*
 * Shows a clock, an online count and a passing notice in one row on a dark rounded bar. update
 * replaces the first two texts, while showNotice reveals the third and schedules its hiding. The
 * timer's handle is kept so that the next notice or the destructor can cancel it.
 */
#include "app/RoomViews/Share/MeetingShareHudView.h"

#include "platform/base/Executor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>

namespace {

// Qt 6.4 has no font feature switches; the system font's digits are of one width already.
QLabel *hudLabel(const QString &text, int weight, const QColor &color)
{
    // The label has no parent yet; adding it to the row's layout makes the HUD its owner. Plain
    // text format shows any markup in a notice literally.
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QColor calibratedWhite(double white, double alpha = 1)
{
    return QColor::fromRgbF(white, white, white, alpha);
}

} // namespace

MeetingShareHudView::MeetingShareHudView(qv::Scheduler &scheduler, QWidget *parent)
    : QWidget(parent)
    , scheduler_(scheduler)
    , clockLabel_(hudLabel(QStringLiteral("00:00 ·"), QFont::Normal, calibratedWhite(0.72)))
    , countLabel_(hudLabel(QStringLiteral("在线 0"), QFont::Medium, calibratedWhite(0.95)))
    , noticeLabel_(hudLabel(QString(), QFont::Medium, QColor::fromRgbF(0.96, 0.74, 0.39)))
    , stack_(new QHBoxLayout(this))
{
    // Leaves the corners outside the rounded box of paintEvent see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    noticeLabel_->hide();
    stack_->setContentsMargins(12, 6, 12, 6);
    stack_->setSpacing(5);
    stack_->setAlignment(Qt::AlignVCenter);
    stack_->addWidget(clockLabel_);
    stack_->addWidget(countLabel_);
    stack_->addWidget(noticeLabel_);
}

MeetingShareHudView::~MeetingShareHudView()
{
    if (noticeHideWork_)
        noticeHideWork_->cancel();
}

void MeetingShareHudView::update(const QString &elapsed, int online)
{
    clockLabel_->setText(elapsed + QStringLiteral(" ·"));
    countLabel_->setText(QStringLiteral("在线 ") + QString::number(online));
}

void MeetingShareHudView::showNotice(const QString &text, std::chrono::milliseconds duration)
{
    // The earlier timer would otherwise hide the new notice too soon: with 3 seconds each, a
    // second notice shown at second 2 would vanish at 3 instead of 5.
    if (noticeHideWork_)
        noticeHideWork_->cancel();
    noticeLabel_->setText(text);
    noticeLabel_->show();
    if (onLayoutChanged)
        onLayoutChanged();
    // Runs on the main executor because it touches widgets. The QPointer turns null when the HUD
    // is destroyed, so a late callback does nothing.
    noticeHideWork_ = scheduler_.after(duration, qv::mainExecutor(), [self = QPointer(this)] {
        if (!self)
            return;
        self->noticeLabel_->hide();
        if (self->onLayoutChanged)
            self->onLayoutChanged();
    });
}

void MeetingShareHudView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(calibratedWhite(0.04, 0.72));
    painter.drawRoundedRect(QRectF(rect()), 9, 9);
}
