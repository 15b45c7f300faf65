/*
 * Draws a dark rounded strip holding one row of labels: clock, countdown, participant count and
 * notice, left to right in the order the constructor adds them. update() refreshes the first
 * three, while showNotice() shows the last and schedules its hiding. Hidden labels take no room in
 * the layout, so wantedSize() changes as the countdown and the notice come and go. The view
 * resizes itself only in preview(); elsewhere onLayoutChanged tells the owner about the notice.
 */
#include "app/Classroom/ClassInfoHudView.h"

#include "app/Shared/Style/InClassTokens.h"
#include "app/Shared/Style/StylePainting.h"
#include "platform/base/Executor.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>

const ClassInfoHudStyle &classInfoHud()
{
    // Values go by position, so they must follow the field order of ClassInfoHudStyle: after the
    // five colours come radius 9, font 14, spacing 5 and padding 12 by 6.
    static const ClassInfoHudStyle st {
        QColor::fromRgbF(0.96f, 0.74f, 0.39f),
        InClassTokens::danger(),
        QColor::fromRgbF(0.95f, 0.95f, 0.95f),
        QColor::fromRgbF(0.72f, 0.72f, 0.72f),
        QColor::fromRgbF(0.04f, 0.04f, 0.04f, 0.72f),
        9,
        14,
        5,
        12,
        6,
    };
    return st;
}

ClassInfoHudView::ClassInfoHudView(qv::Scheduler &scheduler, const ClassInfoHudStyle &st, QWidget *parent)
    : QWidget(parent)
    , st_(st)
    , scheduler_(scheduler)
    , stack_(new QHBoxLayout(this))
{
    // Leaves the corners outside the rounded rectangle of paintEvent() see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    stack_->setSpacing(st_.spacing);
    stack_->setContentsMargins(st_.paddingX, st_.paddingY, st_.paddingX, st_.paddingY);
    stack_->setAlignment(Qt::AlignVCenter);
    clockLabel_ = addLabel(QStringLiteral("00:00 ·"), false, st_.clock);
    countdownLabel_ = addLabel(QStringLiteral("剩余 10:00 ·"), true, st_.warn);
    countLabel_ = addLabel(QStringLiteral("在线参会者 0"), true, st_.countNormal);
    noticeLabel_ = addLabel(QString(), true, st_.warn);
    countdownLabel_->hide();
    noticeLabel_->hide();
    countOpacity_ = new QGraphicsOpacityEffect(countLabel_);
    countOpacity_->setOpacity(1);
    // The label takes ownership of the effect; countOpacity_ stays a plain pointer, valid as long
    // as the label keeps it.
    countLabel_->setGraphicsEffect(countOpacity_);
}

ClassInfoHudView::~ClassInfoHudView()
{
    if (noticeHideWork_)
        noticeHideWork_->cancel();
}

QLabel *ClassInfoHudView::addLabel(const QString &text, bool medium, const QColor &colour)
{
    auto *label = new QLabel(text, this);
    // Notice and countdown texts come from callers; as plain text, a "<" in them is shown and not
    // read as markup.
    label->setTextFormat(Qt::PlainText);
    QFont font = inClassSystemFont(st_.font, medium);
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    stack_->addWidget(label);
    return label;
}

static void setColour(QLabel &label, const QColor &colour)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

void ClassInfoHudView::showNotice(const QString &text, std::chrono::milliseconds duration)
{
    // The earlier hide must go first: a 3 s notice replaced after 2 s would otherwise take the new
    // text away 1 s later.
    if (noticeHideWork_)
        noticeHideWork_->cancel();
    noticeLabel_->setText(text);
    noticeLabel_->show();
    if (onLayoutChanged)
        onLayoutChanged();
    // The guard turns null when the view is destroyed, so a hide that still runs afterwards
    // touches nothing.
    QPointer<ClassInfoHudView> guard(this);
    noticeHideWork_ = scheduler_.after(duration, qv::mainExecutor(), [guard] {
        if (!guard)
            return;
        guard->noticeLabel_->hide();
        if (guard->onLayoutChanged)
            guard->onLayoutChanged();
    });
}

void ClassInfoHudView::update(const QString &elapsed, int participants, const std::optional<QString> &countdown)
{
    clockLabel_->setText(elapsed + QStringLiteral(" ·"));
    countLabel_->setText(QStringLiteral("在线参会者 ") + QString::number(participants));
    if (countdown) {
        countdownLabel_->setText(*countdown + QStringLiteral(" ·"));
        // The wording picks the colour: a text beginning with "剩余" is still counting down,
        // anything else counts as past the end. Callers must keep that prefix.
        setColour(*countdownLabel_, countdown->startsWith(QStringLiteral("剩余")) ? st_.warn : st_.overdue);
    }
    countdownLabel_->setVisible(countdown.has_value());
    setColour(*countLabel_, participants != 0 ? st_.countNormal : st_.warn);
    setPulsing(participants == 0);
}

void ClassInfoHudView::setPulsing(bool pulsing)
{
    const QString key = QLatin1String(kPulseKey);
    if (!pulsing) {
        // The fade may stop anywhere between 1 and 0.35, so the count is put back to full opacity
        // once the animation is out of the registry.
        animations_.remove(key);
        countOpacity_->setOpacity(1);
        return;
    }
    // update() comes here on every refresh; a fade already registered is kept, since a new one
    // each time would jump back to its start.
    if (animations_.animation(key))
        return;
    // Opacity 1 → 0.35 and back, 0.75 s each way, for ever.
    auto fade = std::make_unique<QPropertyAnimation>(countOpacity_, "opacity");
    fade->setStartValue(1.0);
    fade->setKeyValueAt(0.5, 0.35);
    fade->setEndValue(1.0);
    fade->setDuration(1500);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->setLoopCount(-1);
    animations_.add(key, std::move(fade));
}

QSize ClassInfoHudView::wantedSize() const
{
    // The layout's hint is the labels' fitting size plus its margins (12 and 6 on each side).
    return stack_->sizeHint();
}

std::unique_ptr<ClassInfoHudView> ClassInfoHudView::preview(qv::Scheduler &scheduler, std::int64_t elapsedSeconds,
                                                            int participants, const std::optional<QString> &countdown)
{
    const std::int64_t seconds = std::max<std::int64_t>(elapsedSeconds, 0);
    auto view = std::make_unique<ClassInfoHudView>(scheduler);
    // Minutes are not wrapped into hours: 3725 seconds read "62:05".
    view->update(
        QString::asprintf("%02lld:%02lld", static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60)),
        participants, countdown);
    view->resize(view->wantedSize());
    return view;
}

void ClassInfoHudView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(st_.background);
    painter.drawRoundedRect(QRectF(rect()), st_.radius, st_.radius);
}
