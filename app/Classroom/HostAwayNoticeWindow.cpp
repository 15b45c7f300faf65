/*
 * Shows a click-through card with one centred notice, kept above other windows. The constructor
 * settles the window flags, translucency and label. The window level and capture exclusion wait
 * for showEvent because they need the native window. paintEvent draws just the card, and the child
 * label paints itself over it.
 */
#include "app/Classroom/HostAwayNoticeWindow.h"

#include "app/Shared/Style/StylePainting.h"
#include "platform/capture/CaptureExclusion.h"
#include "platform/window/Translucency.h"
#include "platform/window/WindowLevel.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>

namespace {
const QColor kCard = QColor::fromRgbF(0.09f, 0.14f, 0.19f, 0.96f);
const QColor kText = QColor::fromRgbF(0.96f, 0.96f, 0.96f);
constexpr double kRadius = 12;
} // namespace

HostAwayNoticeWindow::HostAwayNoticeWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus)
{
    // Showing the notice leaves keyboard focus with the window the participant is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, qv::window::seeThroughWindows());
    setFixedSize(kSize);
    auto *layout = new QVBoxLayout(this);
    // Of the 440 width, 20 on either side leaves the label 400 to wrap in.
    layout->setContentsMargins(20, 0, 20, 0);
    auto *label = new QLabel(QStringLiteral("主持人暂时离开,课堂继续,请留在教室等待"), this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(inClassSystemFont(16, true));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kText);
    label->setPalette(palette);
    layout->addWidget(label);
}

void HostAwayNoticeWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Both settings are applied again on each show event, so a native window recreated between
    // shows gets them too.
    if (QWindow *window = windowHandle()) {
        qv::window::setWindowLevel(*window, kLevel);
        qv::capture::setLeftOutOfCapture(std::uint32_t(window->winId()), true);
    }
}

void HostAwayNoticeWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kCard);
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}
