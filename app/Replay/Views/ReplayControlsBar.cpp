/*
 * Draws the transport bar and passes user input to the owner's callbacks, while configure() writes
 * the player's state back into the same widgets. The dragging_ flag keeps the two directions
 * apart: during a drag the slider belongs to the user and its changes are reported, otherwise
 * configure() moves it and the resulting change signal is dropped. Unset callbacks are skipped.
 * The pills change their look as soon as a choice is made, and the next configure() brings them in
 * line with the state it is given.
 */
#include "app/Replay/Views/ReplayControlsBar.h"

#include "app/Replay/ReplayMenuButton.h"
#include "app/Replay/ReplayPlayerTitles.h"
#include "app/Replay/ReplayScrubSlider.h"
#include "app/Replay/ReplayTheme.h"
#include "app/Replay/ReplayTimelineLogic.h"
#include "app/Shared/Cards/ReplayCardTexts.h"
#include "app/Shared/InClassIcon.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace {

// The index of 1.0 in ReplayConst::rates; it must move with that table, since it is both the
// initial choice and the fallback for an unlisted rate.
constexpr int kRateOne = 4;

// Holds the image at one and two device pixels per point, so the icon stays sharp on high-density
// screens.
QIcon whiteIcon(InClassIcon icon, double size)
{
    QIcon result;
    for (qreal ratio : {1.0, 2.0})
        result.addPixmap(QPixmap::fromImage(inClassIconImage(icon, size, Qt::white).toImage(ratio)));
    return result;
}

QPushButton *iconButton(InClassIcon icon, double size, const QString &tip)
{
    auto *button = new QPushButton;
    button->setFlat(true);
    button->setIcon(whiteIcon(icon, size));
    button->setIconSize(QSize(int(size), int(size)));
    button->setToolTip(tip);
    button->setFixedSize(34, 34);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    return button;
}

// Compares with a tolerance because a float rate may not be bit-equal to the table; the closest
// entries are 0.25 apart, so 0.01 cannot match two of them.
int rateIndex(float rate)
{
    const auto &rates = ReplayConst::rates;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        if (std::abs(rates[i] - rate) < 0.01F)
            return static_cast<int>(i);
    }
    return kRateOne;
}

} // namespace

ReplayControlsBar::ReplayControlsBar(QWidget *parent)
    : QWidget(parent)
    , playButton_(iconButton(InClassIcon::play, 15, QStringLiteral("播放")))
    , clockLabel_(new QLabel(QStringLiteral("00:00 / 00:00")))
    , slider_(new ReplayScrubSlider)
    , rateButton_(new ReplayMenuButton(ReplayTheme::rateTitles(), kRateOne, std::nullopt))
    , soundButton_(new ReplayMenuButton(ReplayPlayerTitles::audioTitles(), 0, QStringLiteral("声音只出一路")))
    , fullscreenButton_(iconButton(InClassIcon::fullscreen, 14, QStringLiteral("全屏")))
{
    connect(playButton_, &QPushButton::clicked, this, [this] {
        if (onTogglePlay)
            onTogglePlay();
    });
    connect(fullscreenButton_, &QPushButton::clicked, this, [this] {
        if (onFullscreen)
            onFullscreen();
    });

    QFont clock = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Converts 14 pixels at 96 dpi to points, which gives 10.5.
    clock.setPointSizeF(14 * 72.0 / 96.0);
    clockLabel_->setFont(clock);
    QPalette palette = clockLabel_->palette();
    palette.setColor(QPalette::WindowText, QColor(219, 230, 255));
    clockLabel_->setPalette(palette);
    clockLabel_->setAlignment(Qt::AlignCenter);
    clockLabel_->setMinimumWidth(92);

    slider_->setRange(0, 1);
    slider_->setValue(0);
    slider_->setTracking(true);
    slider_->setMinimumWidth(80);
    slider_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Reports changes made during a drag only. The setValue() in configure() runs while no drag is
    // on, so it does not come back to the owner as a seek.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (dragging_ && onSliderChange)
            onSliderChange(value);
    });
    // The slider's callbacks hold a guarded pointer, so a call that comes after the bar is gone
    // does nothing.
    slider_->onDragBegin = [bar = QPointer<ReplayControlsBar>(this)] {
        if (!bar)
            return;
        bar->dragging_ = true;
        if (bar->onScrubBegin)
            bar->onScrubBegin();
    };
    slider_->onDragEnd = [bar = QPointer<ReplayControlsBar>(this)] {
        if (!bar)
            return;
        // Cleared before the callback, so a configure() called from onSliderEnd can already move
        // the slider.
        bar->dragging_ = false;
        if (bar->onSliderEnd)
            bar->onSliderEnd();
    };

    rateButton_->onSelect = [bar = QPointer<ReplayControlsBar>(this)](int i) {
        if (bar)
            bar->pickRate(i);
    };
    soundButton_->setPillIcon(InClassIcon::sound);
    soundButton_->onSelect = [bar = QPointer<ReplayControlsBar>(this)](int i) {
        if (bar)
            bar->pickSound(i);
    };

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 11, 12, 9);
    row->setSpacing(10);
    // The slider alone has a stretch factor and takes the width the other items leave.
    for (QWidget *item : std::initializer_list<QWidget *> {playButton_, clockLabel_, slider_, rateButton_, soundButton_,
                                                           fullscreenButton_})
        row->addWidget(item, item == slider_ ? 1 : 0, Qt::AlignVCenter);
}

void ReplayControlsBar::pickRate(int index)
{
    if (index < 0 || index >= static_cast<int>(ReplayConst::rates.size()))
        return;
    // The menu lists its titles in the order of this table, so the menu index can be used
    // directly.
    const float rate = ReplayConst::rates[static_cast<std::size_t>(index)];
    rateButton_->setPillTitle(ReplayPlayerTitles::rateTitle(rate));
    if (onRate)
        onRate(rate);
}

void ReplayControlsBar::pickSound(int index)
{
    // Any index outside the table, below as well as above, means mute.
    const auto &roles = ReplayPlayerTitles::audioRoles();
    const bool listed = index >= 0 && index < static_cast<int>(roles.size());
    const std::optional<QString> role = listed ? roles[static_cast<std::size_t>(index)] : std::nullopt;
    soundButton_->setPillTitle(listed ? ReplayPlayerTitles::audioTitles()[index] : QStringLiteral("静音"));
    // The icon follows the role and not the index: a listed entry that holds no role also gets the
    // volume-off icon.
    soundButton_->setPillIcon(role ? InClassIcon::sound : InClassIcon::volumeOff);
    if (onSound)
        onSound(role);
}

void ReplayControlsBar::configure(bool playing, std::int64_t positionMs, std::int64_t totalMs, float rate,
                                  const std::optional<QString> &audioRole, bool fullscreen)
{
    // The icon is rendered anew only when the state flips. showsPause_ starts false to match the
    // play icon set in the constructor.
    if (playing != showsPause_) {
        // The in-class pause icon stands for the system's "pause.fill".
        playButton_->setIcon(whiteIcon(playing ? InClassIcon::pause : InClassIcon::play, 15));
        showsPause_ = playing;
    }
    playButton_->setToolTip(playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
    clockLabel_->setText(replayFmtClock(positionMs) + QStringLiteral(" / ") + replayFmtClock(totalMs));

    // At least 1, so a total of 0 still leaves the slider a range. The upper cap keeps the cast to
    // int from overflowing.
    const std::int64_t maximum = std::max<std::int64_t>(totalMs, 1);
    slider_->setMaximum(static_cast<int>(std::min<std::int64_t>(maximum, INT32_MAX)));
    // A state update during a drag must not pull the handle away from the user.
    if (!dragging_)
        slider_->setValue(positionMs <= 0 ? 0 : static_cast<int>(std::min(positionMs, maximum)));

    rateButton_->selectedIndex = rateIndex(rate);
    const QString rateTitle = ReplayPlayerTitles::rateTitle(rate);
    // Repeated updates with an unchanged rate leave the pill alone; pickRate() may already have
    // set this title.
    if (rateButton_->text() != rateTitle)
        rateButton_->setPillTitle(rateTitle);

    const auto &roles = ReplayPlayerTitles::audioRoles();
    const auto it = std::find(roles.begin(), roles.end(), audioRole);
    // A role missing from the table selects entry 3.
    soundButton_->selectedIndex = it == roles.end() ? 3 : static_cast<int>(it - roles.begin());
    const QString soundTitle = ReplayPlayerTitles::audioTitle(audioRole);
    if (soundButton_->text() != soundTitle)
        soundButton_->setPillTitle(soundTitle);
    soundButton_->setPillIcon(audioRole ? InClassIcon::sound : InClassIcon::volumeOff);

    fullscreenButton_->setToolTip(fullscreen ? QStringLiteral("退出全屏") : QStringLiteral("全屏"));
}

void ReplayControlsBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Fades from transparent at the top to an alpha of 224 (0.88 × 255, rounded) at the bottom, so
    // the stage shows through the upper part.
    QLinearGradient shade(0, 0, 0, height());
    shade.setColorAt(0, QColor(10, 25, 39, 0));
    shade.setColorAt(1, QColor(10, 25, 39, static_cast<int>(std::lround(0.88 * 255))));
    painter.fillRect(rect(), shade);
}
