/*
 * Builds the bar's row of widgets and fills them with the values configure() has read. The
 * constructor lays out tile, title column and right group once; afterwards apply() sets texts,
 * colours and visibility, and resizeEvent() hides items by width. These two switch the visibility
 * of different widgets, so neither undoes the other's choice. The background, brand tile, bottom
 * line and button rings are painted by the bar itself, beneath its children.
 */
#include "app/RoomViews/MeetingNativeTopBarView.h"

#include "app/Meeting/MeetingNativeLogic.h"
#include "app/Shared/Style/StylePainting.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

QLabel *makeLabel(QWidget *parent, const QString &text, const TextStyle &style, bool medium = false)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    applyTextStyle(*label, style);
    // Comes after applyTextStyle(), so it starts from the font that call left and changes just the
    // weight.
    if (medium) {
        QFont font = label->font();
        font.setWeight(QFont::Medium);
        label->setFont(font);
    }
    return label;
}

void setInk(QLabel &label, const QColor &color)
{
    // The palette is copied, changed in one role and set back, which leaves the label's other
    // colours alone.
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

} // namespace

// Members are built in the order the class declares them, so st_ must stay ahead of the widgets
// that read it, and onlineGroup_ ahead of the icon and label that take it as their parent.
MeetingNativeTopBarView::MeetingNativeTopBarView(const MeetingTopBarStyle &st, QWidget *parent)
    : QWidget(parent)
    , st_(st)
    , appIcon_(new QWidget(this))
    , titleLabel_(makeLabel(this, QStringLiteral("会议"), st_.title))
    , meetingNoLabel_(makeLabel(this, {}, st_.meetingNo))
    , statusPill_(new MeetingNativeTopBarPill(QStringLiteral("会议中"), MeetingNativeTheme::accentDeep(),
                                              InClassTokens::teal(), InClassTokens::tealSoft(), meetingTopBarPill,
                                              this))
    , recordingPill_(new MeetingNativeTopBarPill(QStringLiteral("录制中"), MeetingNativeTheme::danger(),
                                                 InClassTokens::danger(), InClassTokens::dangerSoft(),
                                                 meetingTopBarPill, this))
    , timerLabel_(makeLabel(this, QStringLiteral("00:00"), st_.timer))
    , remainingLabel_(makeLabel(this, {}, st_.remaining))
    , onlineGroup_(new QWidget(this))
    , onlineIcon_(new QLabel(onlineGroup_))
    , onlineLabel_(makeLabel(onlineGroup_, QStringLiteral("1 人在线"), st_.online, true))
    , connectedLabel_(makeLabel(this, QStringLiteral("已连接"), st_.connected, true))
    , fullscreenButton_(new MeetingNativeCircleIconButton(InClassIcon::fullscreen, st_.button, InClassTokens::ink(),
                                                          Qt::white, meetingCircleIconButton, this))
    , moreButton_(new MeetingNativeCircleIconButton(InClassIcon::gear, st_.button, InClassTokens::ink(), Qt::white,
                                                    meetingCircleIconButton, this))
{
    // This widget has no content of its own: it reserves the tile's place in the layout, and
    // paintEvent() draws tile and glyph at its geometry.
    appIcon_->setFixedSize(int(st_.tile), int(st_.tile));
    // The title gives way first when the bar is short of room.
    titleLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleLabel_->setMinimumWidth(0);

    // The users icon is rendered once, at the pixel ratio the bar has now, while the brand glyph
    // is drawn anew at each paint.
    const qreal ratio = devicePixelRatioF();
    QImage users = inClassIconImage(InClassIcon::users, st_.onlineIcon, InClassTokens::body()).toImage(ratio);
    onlineIcon_->setPixmap(QPixmap::fromImage(users));
    onlineIcon_->setFixedSize(int(st_.onlineIcon), int(st_.onlineIcon));
    auto *onlineRow = new QHBoxLayout(onlineGroup_);
    onlineRow->setContentsMargins(0, 0, 0, 0);
    onlineRow->setSpacing(int(st_.onlineSpacing));
    onlineRow->addWidget(onlineIcon_, 0, Qt::AlignVCenter);
    onlineRow->addWidget(onlineLabel_, 0, Qt::AlignVCenter);

    auto *info = new QHBoxLayout;
    info->setSpacing(int(st_.infoSpacing));
    // The casts give the list one element type; without them the differing pointer types would not
    // deduce.
    for (QWidget *item : {static_cast<QWidget *>(meetingNoLabel_), static_cast<QWidget *>(statusPill_),
                          static_cast<QWidget *>(recordingPill_), static_cast<QWidget *>(timerLabel_),
                          static_cast<QWidget *>(remainingLabel_)})
        info->addWidget(item, 0, Qt::AlignVCenter);
    // The stretch takes up the spare width, so the info items stay packed to the left.
    info->addStretch(1);
    auto *column = new QVBoxLayout;
    column->setSpacing(int(st_.titleSpacing));
    column->addWidget(titleLabel_);
    column->addLayout(info);

    auto *right = new QHBoxLayout;
    right->setSpacing(int(st_.rightSpacing));
    for (QWidget *item : {onlineGroup_, static_cast<QWidget *>(connectedLabel_),
                          static_cast<QWidget *>(fullscreenButton_), static_cast<QWidget *>(moreButton_)})
        right->addWidget(item, 0, Qt::AlignVCenter);

    auto *bar = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the children off the row where paintEvent() draws the bottom
    // line.
    bar->setContentsMargins(int(st_.edge), 0, int(st_.edge), 1);
    bar->setSpacing(0);
    bar->addWidget(appIcon_, 0, Qt::AlignVCenter);
    bar->addSpacing(int(st_.titleGap));
    // The column is the one item with a stretch factor, so it takes the spare width and pushes the
    // right group to the far edge.
    bar->addLayout(column, 1);
    bar->addSpacing(int(st_.groupGap));
    bar->addLayout(right);

    // Both start hidden and stay so until apply() brings a recording or a remaining time.
    recordingPill_->hide();
    remainingLabel_->hide();

    // The callbacks are read when pressed, so one cleared meanwhile is skipped.
    fullscreenButton_->onClick = [this] {
        if (onFullscreen)
            onFullscreen();
    };
    moreButton_->onClick = [this] {
        if (onMore)
            onMore(*moreButton_);
    };
}

void MeetingNativeTopBarView::setBrandIcon(InClassIcon icon)
{
    brandIcon_ = icon;
    // The glyph is painted by the bar and not held in a child widget, so a new icon needs a
    // repaint to show.
    update();
}

QRect MeetingNativeTopBarView::appIconRect() const
{
    // In the bar's own coordinates, and meaningful once the layout has placed the tile.
    return appIcon_->geometry();
}

void MeetingNativeTopBarView::apply(const QString &title, const QString &meetingNo, const QString &timer,
                                    bool timerVisible, const QString &online, bool onlineVisible, bool onlineHealthy,
                                    const QString &status, bool statusActive, bool recording, const QString &connection,
                                    bool connected, const std::optional<QString> &remaining, bool remainingUrgent)
{
    // A title of nothing but spaces counts as empty and falls back to the text the constructor
    // set.
    const QString trimmed = title.trimmed();
    titleLabel_->setText(trimmed.isEmpty() ? QStringLiteral("会议") : trimmed);
    meetingNoLabel_->setText(MeetingNativeLogic::meetingNoDisplay(meetingNo));
    timerLabel_->setText(timer);
    timerLabel_->setVisible(timerVisible);
    onlineLabel_->setText(online);
    // Hides the group's two children and not the group, whose visibility belongs to
    // applyWidthRules(). Both conditions thus hold side by side: the count shows when the source
    // wants it and the bar is wide enough.
    onlineLabel_->setVisible(onlineVisible);
    onlineIcon_->setVisible(onlineVisible);
    setInk(*onlineLabel_, onlineHealthy ? InClassTokens::body() : MeetingNativeTheme::warningInk());
    statusPill_->label().setText(status);
    // Ink, dot and fill change as one set, so the pill does not mix active and warning colours.
    if (statusActive)
        statusPill_->setColors(MeetingNativeTheme::accentDeep(), InClassTokens::teal(), InClassTokens::tealSoft());
    else
        statusPill_->setColors(MeetingNativeTheme::warningInkDeep(), MeetingNativeTheme::warningInk(),
                               MeetingNativeTheme::warningSoft());
    recordingPill_->setVisible(recording);
    connectedLabel_->setText(connection);
    setInk(*connectedLabel_, connected ? InClassTokens::success() : MeetingNativeTheme::warningInk());
    // The text is cleared as well as hidden, so the label keeps no stale time. The urgency is not
    // looked at on this path.
    if (!remaining) {
        remainingLabel_->setText({});
        remainingLabel_->hide();
        return;
    }
    remainingLabel_->setText(*remaining);
    setInk(*remainingLabel_, remainingUrgent ? MeetingNativeTheme::danger() : MeetingNativeTheme::warningInk());
    remainingLabel_->show();
}

void MeetingNativeTopBarView::applyWidthRules()
{
    // The limits are inclusive. With the default style, a width of 900 shows the three items, 800
    // drops the meeting number, 700 the online group too, and 650 also the connection text.
    const int w = width();
    meetingNoLabel_->setVisible(w >= st_.hideNumberBelow);
    onlineGroup_->setVisible(w >= st_.hideOnlineBelow);
    connectedLabel_->setVisible(w >= st_.hideConnectionBelow);
}

void MeetingNativeTopBarView::resizeEvent(QResizeEvent *event)
{
    // Qt sends a pending resize event before a widget is first shown, so the rules are in force
    // from the start.
    applyWidthRules();
    QWidget::resizeEvent(event);
}

void MeetingNativeTopBarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), st_.fill);
    // The tile widget is a direct child, so its geometry is already in the bar's coordinates. The
    // background fill must come first, or it would cover the tile.
    const QRectF tile = appIcon_->geometry();
    paintBox(painter, tile, BoxStyle {st_.tileFill, Qt::transparent, 0, st_.tileRadius});
    inClassIconImage(brandIcon_, st_.glyph, st_.glyphColor).paint(painter, tile);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), st_.line);
    // The two round buttons carry a hairline ring.
    painter.setPen(QPen(st_.line, 1));
    painter.setBrush(Qt::NoBrush);
    // Children paint over their parent, so the ring has to lie outside the button. The path runs
    // half a pixel out and the pen is 1 wide: a button spanning 100 to 140 gets its stroke at 99
    // to 100 and 140 to 141. A hidden button gets no ring.
    for (const QWidget *button : {static_cast<QWidget *>(fullscreenButton_), static_cast<QWidget *>(moreButton_)})
        if (button->isVisible())
            painter.drawEllipse(QRectF(button->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5));
}
