/*
 * Lays two kinds of live text over the stage: comment pills that fly from right to left, and one
 * subtitle column near the bottom. syncDanmaku compares the wanted items with the views it holds
 * by id, creates and launches the new ones and deletes those no longer listed. showSubtitle fills
 * the column, and updateSubtitleColumn lays it out again whenever its text, the layer's size or
 * the bottom inset changes. bottomInsetClearing only computes an inset that avoids given plates;
 * setBottomInset applies one.
 */
#include "app/RoomViews/MeetingNativeLiveLayerView.h"

#include "app/RoomViews/MeetingNativeTheme.h"
#include "app/Shared/PaintedText.h"
#include "app/Shared/Style/InClassStyles.h"
#include "app/Shared/Style/StylePainting.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>

#include <cmath>
#include <set>

namespace {

constexpr int nameLimit = 12;
constexpr int textInsetX = 12;
constexpr int columnMargin = 16;
constexpr int columnMax = 720;
constexpr int columnPadX = 14;
constexpr int columnPadY = 9;
constexpr int nameGap = 8;
constexpr int minWrap = 120;
constexpr int maxLines = 3;
constexpr int plateGap = 8;

// Measuring, eliding and painting all take their fonts from these two functions; a different font
// in one place would make the widths disagree.
QFont nameFont()
{
    return inClassSystemFont(14, true);
}

QFont textFont()
{
    return inClassSystemFont(17);
}

// The label owns the effect, so it is deleted with it.
void shadowed(QLabel &label)
{
    auto *shadow = new QGraphicsDropShadowEffect(&label);
    shadow->setColor(withAlpha(Qt::black, 0.7));
    shadow->setBlurRadius(3);
    shadow->setOffset(0, 1);
    label.setGraphicsEffect(shadow);
}

} // namespace

MeetingNativeDanmakuView::MeetingNativeDanmakuView(const MeetingNativeDanmakuItem &item, QWidget *parent)
    : QWidget(parent)
    , item_(item)
    , name_(namePart(item))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const double natural = QFontMetricsF(nameFont()).horizontalAdvance(name_) +
                           QFontMetricsF(textFont()).horizontalAdvance(QStringLiteral("  ") + item_.text);
    // The text's natural width plus 12 pixels on each side, held between the two limits; a pill
    // cut at the upper limit has its text elided by shownText.
    const int width = std::clamp(int(std::ceil(natural)) + 2 * textInsetX, minWidth, maxWidth);
    resize(width, pillHeight);
}

// The own-mark is added before the limit, so it counts towards the 12 and can be cut. Counting
// code points keeps surrogate pairs whole: a joining name of 14 becomes its first 12 and an
// ellipsis, while names in other items stay uncut.
QString MeetingNativeDanmakuView::namePart(const MeetingNativeDanmakuItem &item)
{
    QString name = item.name + (item.own ? QStringLiteral("(我)") : QString());
    const QList<uint> chars = name.toUcs4();
    if (item.join && chars.size() > nameLimit)
        name = QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.data()), nameLimit) + QChar(0x2026);
    return name;
}

// Room goes to the name first and the text gets the rest, so a long comment is shortened before
// its author. A name that fills the room alone is elided and the text is left out.
QString MeetingNativeDanmakuView::shownText() const
{
    const int room = width() - 2 * textInsetX;
    const QFontMetrics names(nameFont());
    if (names.horizontalAdvance(name_) >= room)
        return names.elidedText(name_, Qt::ElideRight, room);
    const QString text =
        QFontMetrics(textFont())
            .elidedText(QStringLiteral("  ") + item_.text, Qt::ElideRight, room - names.horizontalAdvance(name_));
    // Without room for even an ellipsis after the name, the name itself gives way.
    if (text.isEmpty())
        return names.elidedText(name_ + QStringLiteral("  ") + item_.text, Qt::ElideRight, room);
    return name_ + text;
}

void MeetingNativeDanmakuView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BoxStyle box = item_.join ? BoxStyle {withAlpha(QColor(5, 32, 24), 0.72), withAlpha(joinGreen, 0.28), 1, 14}
                                    : BoxStyle {withAlpha(QColor(10, 26, 41), 0.72), withAlpha(Qt::white, 0.1), 1, 14};
    paintBox(painter, rect(), box);
    const QRect textRect(textInsetX, 4, width() - 2 * textInsetX, 20);
    const QString shown = shownText();
    // An elided name can be shorter than name_, hence the minimum. In that case the remainder
    // drawn after it is empty.
    const QString name = shown.left(std::min(shown.size(), name_.size()));
    painter.setFont(nameFont());
    painter.setPen(item_.join ? joinGreen : MeetingNativeTheme::accent());
    PaintedText::draw(painter, textRect, Qt::AlignLeft | Qt::AlignVCenter, name, name_);
    const int nameWidth = QFontMetrics(nameFont()).horizontalAdvance(name);
    painter.setFont(textFont());
    painter.setPen(MeetingNativeTheme::stageText());
    PaintedText::draw(painter, textRect.adjusted(nameWidth, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      shown.mid(name.size()), QStringLiteral("  ") + item_.text);
}

MeetingNativeLiveLayerView::MeetingNativeLiveLayerView(QWidget *parent)
    : QWidget(parent)
    , subtitleContainer_(new QWidget(this))
    , subtitleName_(new QLabel(subtitleContainer_))
    , subtitleText_(new QLabel(subtitleContainer_))
{
    // Every click passes through to the stage below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    subtitleContainer_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Both labels sit in the container, so hiding, raising or moving it takes them along.
    for (QLabel *label : {subtitleName_, subtitleText_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        shadowed(*label);
    }
    applyTextStyle(*subtitleName_, {14, true, MeetingNativeTheme::accent()});
    applyTextStyle(*subtitleText_, {18, false, MeetingNativeTheme::stageText()});
    subtitleText_->setWordWrap(true);
    subtitleText_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    subtitleContainer_->hide();
}

void MeetingNativeLiveLayerView::setBottomInset(int inset)
{
    bottomInset_ = inset;
    updateSubtitleColumn();
}

// Example with a height of 600, an inset of 20 and a column 40 high: the band covers 540 to 580. A
// plate with its top at 560 lifts the inset to 600 - 560 + 8 = 48, and the band then ends at 552,
// eight pixels above the plate.
int MeetingNativeLiveLayerView::bottomInsetClearing(const std::vector<QRect> &plates, int inset) const
{
    if (subtitleContainer_->isHidden())
        return inset;
    const QSize column = subtitleContainer_->size();
    // Each step lifts the column above a plate it met, so it ends after one step per plate.
    for (std::size_t step = 0; step <= plates.size(); ++step) {
        const QRect band((width() - column.width()) / 2, height() - inset - column.height(), column.width(),
                         column.height());
        // Takes the highest lift among the plates met in this step; the new position is then
        // checked against all of them again.
        int lifted = inset;
        for (const QRect &plate : plates)
            if (band.intersects(plate))
                lifted = std::max(lifted, height() - plate.top() + plateGap);
        if (lifted == inset)
            return inset;
        inset = lifted;
    }
    return inset;
}

// Views whose id is still listed fly on untouched, even if the item's contents have changed.
void MeetingNativeLiveLayerView::syncDanmaku(const std::vector<MeetingNativeDanmakuItem> &items)
{
    std::set<int> live;
    for (const auto &item : items)
        live.insert(item.id);
    for (auto it = danmakuLabels_.begin(); it != danmakuLabels_.end();) {
        if (live.contains(it->first)) {
            ++it;
            continue;
        }
        delete it->second; // its flight goes with it
        it = danmakuLabels_.erase(it);
    }
    for (const auto &item : items) {
        if (danmakuLabels_.contains(item.id))
            continue;
        auto *view = new MeetingNativeDanmakuView(item, this);
        danmakuLabels_[item.id] = view;
        view->show();
        startFlight(*view);
    }
    // New siblings are stacked on top, so the subtitle has to be brought back above them.
    subtitleContainer_->raise();
}

void MeetingNativeLiveLayerView::clearDanmaku()
{
    for (auto &[id, view] : danmakuLabels_)
        delete view;
    danmakuLabels_.clear();
}

// Clears only on the change from on to off. Switching on again makes new views, so the given items
// start their flights from the beginning.
void MeetingNativeLiveLayerView::showDanmaku(bool on, const std::vector<MeetingNativeDanmakuItem> &items)
{
    if (on)
        syncDanmaku(items);
    else if (lastDanmakuVisible_)
        clearDanmaku();
    lastDanmakuVisible_ = on;
}

void MeetingNativeLiveLayerView::startFlight(MeetingNativeDanmakuView &view)
{
    // Folds any lane number into 0 to 4, negative ones included: 7 gives 2 and -1 gives 4.
    const int lane = ((view.item().lane % 5) + 5) % 5;
    const QPoint start(width() + 8, lane * laneSpacing + laneTop);
    view.move(start);
    // One linear flight, after the scheduler's delay; it belongs to the view and ends with it.
    auto *flight = new QSequentialAnimationGroup(&view);
    flight->addPause(int(std::max<std::int64_t>(view.item().delayMs, 0)));
    auto *move = new QPropertyAnimation(&view, "pos", flight);
    move->setDuration(flightMs);
    move->setStartValue(start);
    // In a layer 1000 wide, a pill of 200 runs from x = 1008 to -224. The time is the same for
    // every pill, so wider ones move faster.
    move->setEndValue(QPoint(-24 - view.width(), start.y()));
    move->setEasingCurve(QEasingCurve::Linear);
    flight->addAnimation(move);
    // Deletes just the animation; the view stays beyond the left edge until its id leaves the
    // list.
    flight->start(QAbstractAnimation::DeleteWhenStopped);
}

void MeetingNativeLiveLayerView::showSubtitle(const std::optional<MeetingNative::TranscriptLine> &line)
{
    if (!line) {
        subtitleContainer_->hide();
        return;
    }
    subtitleName_->setText(line->name.isEmpty() ? QStringLiteral("参会人") : line->name);
    subtitleText_->setText(line->text);
    subtitleContainer_->show();
    // The container must be shown before the layout call, which does nothing while it is hidden.
    subtitleContainer_->raise();
    updateSubtitleColumn();
}

void MeetingNativeLiveLayerView::resizeEvent(QResizeEvent *)
{
    updateSubtitleColumn();
}

void MeetingNativeLiveLayerView::updateSubtitleColumn()
{
    // isHidden tells of the container's own state, so the column is laid out even while the layer
    // itself is not on screen.
    if (subtitleContainer_->isHidden())
        return;
    const int column = std::clamp(width() - 2 * columnMargin, 0, columnMax);
    const int nameWidth = int(std::ceil(QFontMetricsF(subtitleName_->font()).horizontalAdvance(subtitleName_->text())));
    // For a width of 800 the column is capped at 720, and a name of 60 leaves 720 - 28 - 60 - 8 =
    // 624 for the text. A very long name still leaves it 120.
    wrapWidth_ = std::max(column - 2 * columnPadX - nameWidth - nameGap, minWrap);
    // The text takes what it needs up to the wrap width, at most three lines.
    const QFontMetrics metrics(subtitleText_->font());
    const int textWidth = std::min(metrics.horizontalAdvance(subtitleText_->text()) + 1, wrapWidth_);
    const int textHeight = std::min(subtitleText_->heightForWidth(textWidth), maxLines * metrics.lineSpacing());
    const int nameHeight = subtitleName_->sizeHint().height();
    const int columnWidth = columnPadX + nameWidth + nameGap + textWidth + columnPadX;
    const int columnHeight = columnPadY + std::max(textHeight, nameHeight) + columnPadY;
    subtitleContainer_->setGeometry((width() - columnWidth) / 2, height() - bottomInset_ - columnHeight, columnWidth,
                                    columnHeight);
    // Name and text share their first baseline.
    subtitleName_->setGeometry(columnPadX, columnPadY + metrics.ascent() - subtitleName_->fontMetrics().ascent(),
                               nameWidth, nameHeight);
    // The name sits lower than the text by the difference of the ascents: 17 against 13 puts it 4
    // pixels further down.
    subtitleText_->setGeometry(columnPadX + nameWidth + nameGap, columnPadY, textWidth, textHeight);
}
