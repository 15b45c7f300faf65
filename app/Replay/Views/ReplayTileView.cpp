/*
 * Shows one recorded stream as a tile: a media area with the video, and over it a badge, messages,
 * a variant popup and local play controls; compact tiles swap the badge for a header and gain a
 * rounded rim. The constructor builds the children once. refresh() then copies the tile state into
 * them and ends in layoutTile(), since frames depend on the texts just set. layoutTile() sizes the
 * media area before layoutMediaOverlays() places what floats on it. Choices made in the popup or
 * the local button go to the engine by role, and their outcome shows at a later refresh().
 */
#include "app/Replay/Views/ReplayTileView.h"

#include "app/Replay/ReplayLabels.h"
#include "app/Replay/ReplayPlayerEngine.h"
#include "app/Replay/ReplayTheme.h"
#include "app/Replay/Views/ReplayLayout.h"
#include "app/Replay/Views/ReplayVideoView.h"
#include "app/Shared/Cards/ReplayCardTexts.h"
#include "app/Shared/Style/StylePainting.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace {

void setColor(QWidget &widget, QPalette::ColorRole role, const QColor &color)
{
    // Works on a copy of the palette, so the widget's other colour roles stay as they were.
    QPalette palette = widget.palette();
    palette.setColor(role, color);
    widget.setPalette(palette);
}

void setFontSize(QLabel &label, double size, QFont::Weight weight)
{
    QFont font = inClassSystemFont(size);
    font.setWeight(weight);
    label.setFont(font);
}

// A plain area filled with one colour.
QWidget *filledView(const QColor &color, QWidget *parent)
{
    auto *view = new QWidget(parent);
    // A plain child widget does not paint its background by itself; without this the palette
    // colour would not show.
    view->setAutoFillBackground(true);
    setColor(*view, QPalette::Window, color);
    return view;
}

// The badge's capsule: its colour with a faint white rim, ends as round as its height.
class CapsuleView final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255, 41), 1));
        painter.setBrush(ReplayTheme::badgeBg());
        const double r = height() / 2.0;
        // A 1 wide pen is centred on the outline, so the half pixel inset keeps the whole stroke
        // inside the widget. The radius is half the height: 24 high gives 12.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }
};

// The compact tile's 1 pt rim over its rounded corners, above every child.
class RimView final : public QWidget {
public:
    explicit RimView(QWidget *parent)
        : QWidget(parent)
    {
        // The rim covers the whole tile, so it must let the mouse through or the header, popup and
        // play button beneath would get no presses.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outside;
        outside.addRect(rect());
        QPainterPath inside;
        inside.addRoundedRect(QRectF(rect()), 12, 12);
        // Children are rectangular and would show square corners. Painting the area between the
        // full rectangle and the rounded one in the stage colour hides them, which looks like a
        // cut-out as long as the tile lies on that same colour.
        painter.fillPath(outside.subtracted(inside), ReplayTheme::stage());
        painter.setPen(QPen(ReplayTheme::pipBorder(), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

} // namespace

// Returns the title and the hint for a tile with nothing to play. A role other than the three
// named ones falls through to the neutral wording at the end, so the pair is never empty.
std::pair<QString, QString> replayTileEmptyText(const QString &role, bool compact)
{
    if (role == QLatin1String("screen"))
        return compact ? std::pair(QStringLiteral("暂无投屏"), QStringLiteral("这一路还没有可播放的投屏内容"))
                       : std::pair(QStringLiteral("这节课没有投屏画面"),
                                   QStringLiteral("主持人没有共享屏幕；主持人/参会者摄像头在右下角浮窗。"));
    if (role == QLatin1String("host"))
        return compact
                   ? std::pair(QStringLiteral("暂无录像"), QStringLiteral("主持人这一路还没有可播放的录课"))
                   : std::pair(QStringLiteral("这节课没有主持人的画面"), QStringLiteral("主持人这一路没有录到内容。"));
    if (role == QLatin1String("participant"))
        return compact
                   ? std::pair(QStringLiteral("暂无录像"), QStringLiteral("参会者这一路还没有可播放的录课"))
                   : std::pair(QStringLiteral("这节课没有参会者的画面"), QStringLiteral("参会者这一路没有录到内容。"));
    return compact ? std::pair(QStringLiteral("暂无录像"), QStringLiteral("这一路还没有可播放的录课"))
                   : std::pair(QStringLiteral("这一路没有录课内容"), QStringLiteral("这一路还没有可播放的录制。"));
}

// Matches the exact display text, so a status that is reworded where it is set must be changed
// here too, or it drops to the muted colour.
const QColor &replayTileStatusColor(const QString &status)
{
    if (status == QStringLiteral("播放中"))
        return ReplayTheme::ok();
    if (status == QStringLiteral("未开始") || status == QStringLiteral("待补传") || status == QStringLiteral("补传中"))
        return ReplayTheme::warn();
    if (status == QStringLiteral("放不出来") || status == QStringLiteral("已结束"))
        return ReplayTheme::danger();
    return ReplayTheme::stageMuted();
}

ReplayTileView::ReplayTileView(ReplayTileState &tileState, ReplayPlayerEngine &engine, qv::Scheduler &scheduler,
                               bool previewMode, bool compact, QWidget *parent)
    : QWidget(parent)
    , tileState_(tileState)
    , engine_(engine)
    , previewMode_(previewMode)
    , compact_(compact)
    , mediaView_(filledView(ReplayTheme::stage(), this))
    , badge_(new CapsuleView(mediaView_))
    , badgeName_(replayMakeLabel({}, 13.5, QFont::DemiBold, ReplayTheme::stageText()))
    , badgeStatus_(replayMakeLabel({}, 13.5, QFont::Normal, ReplayTheme::stageMuted()))
    , badgeOffset_(replayMakeLabel({}, 12.5, QFont::Normal, ReplayTheme::stageMuted()))
    , headerName_(replayMakeLabel({}, 13, QFont::DemiBold, ReplayTheme::stageText()))
    , headerStatus_(replayMakeLabel({}, 12.5, QFont::Normal, ReplayTheme::stageMuted()))
    , placeholderLabel_(replayMakeWrappingLabel({}, 15, QFont::Normal, ReplayTheme::stageSoft()))
    , emptyTitleLabel_(replayMakeWrappingLabel({}, 17, QFont::DemiBold, ReplayTheme::stageText()))
    , emptyHintLabel_(replayMakeWrappingLabel({}, 14, QFont::Normal, ReplayTheme::stageMuted()))
    , audioOnlyLabel_(replayMakeLabel(QStringLiteral("纯音频录课"), 14, QFont::Normal, ReplayTheme::stageMuted()))
    , shortNoteLabel_(replayMakeLabel({}, 13, QFont::Normal, ReplayTheme::shortText()))
    , variantPopup_(new QComboBox)
    , localTimeLabel_(replayMakeLabel({}, 13, QFont::Normal, ReplayTheme::stageMuted()))
    , localPlayButton_(new QPushButton)
{
    setAutoFillBackground(true);
    setColor(*this, QPalette::Window, compact ? ReplayTheme::pipBg() : ReplayTheme::stage());
    // A preview has no video widget and registers no layer with the engine, which is why
    // layoutTile() tests video_ before using it.
    if (!previewMode) {
        video_ = new ReplayVideoView(scheduler, mediaView_);
        // Beneath the badge and every text over the picture.
        video_->lower();
        engine_.setLayer(role(), video_);
    }
    if (compact) {
        headerView_ = new ReplayPipHeaderView(this);
        headerView_->setAutoFillBackground(true);
        setColor(*headerView_, QPalette::Window, ReplayTheme::pipHead());
        headerName_->setParent(headerView_);
        headerStatus_->setParent(headerView_);
    } else {
        // A full-size tile has no header, yet the two labels still get a parent and stay hidden:
        // refresh() writes to them for both kinds of tile, and the parent deletes them.
        headerName_->setParent(this);
        headerStatus_->setParent(this);
        headerName_->hide();
        headerStatus_->hide();
    }

    // Adding the labels to this layout also makes badge_ their parent.
    auto *badgeRow = new QHBoxLayout(badge_);
    badgeRow->setContentsMargins(10, 4, 10, 4);
    badgeRow->setSpacing(6);
    for (QLabel *label : {badgeName_, badgeStatus_, badgeOffset_})
        badgeRow->addWidget(label, 0, Qt::AlignVCenter);
    badge_->setVisible(!compact);

    for (QLabel *label : {placeholderLabel_, emptyTitleLabel_, emptyHintLabel_, audioOnlyLabel_}) {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->hide();
    }
    shortNoteLabel_->setAlignment(Qt::AlignCenter);
    shortNoteLabel_->setAutoFillBackground(true);
    setColor(*shortNoteLabel_, QPalette::Window, ReplayTheme::shortBg());
    shortNoteLabel_->hide();
    QFont small = inClassSystemFont(12);
    variantPopup_->setFont(small);
    variantPopup_->hide();
    // activated is emitted for a choice by the user, not for setCurrentIndex(), so refresh() can
    // move the selection without calling back into the engine.
    connect(variantPopup_, &QComboBox::activated, this, &ReplayTileView::variantChanged);
    localTimeLabel_->hide();
    localPlayButton_->setFont(small);
    localPlayButton_->hide();
    connect(localPlayButton_, &QPushButton::clicked, this, &ReplayTileView::localToggle);
    // These were created without a parent. A widget given a new parent goes on top of its
    // siblings, so they end up above the video, in the order listed.
    for (QWidget *child :
         std::initializer_list<QWidget *> {placeholderLabel_, emptyTitleLabel_, emptyHintLabel_, audioOnlyLabel_,
                                           shortNoteLabel_, variantPopup_, localTimeLabel_, localPlayButton_})
        child->setParent(mediaView_);
    if (compact) {
        frame_ = new RimView(this);
        // Raised above header and media area, since it paints over the corners of both.
        frame_->raise();
    }
    // Comes last because it touches nearly every child made above.
    refresh();
}

// Lists the ready variants of the active segment in the segment's own order. refresh() fills the
// popup from this list and variantChanged() looks the picked index up in it, so both must use the
// same filter and order. With no valid active segment the list is empty.
std::vector<ReplayVariant> ReplayTileView::offeredVariants() const
{
    const TileRuntime &r = tileState_.runtime;
    if (r.activeIndex < 0 || r.activeIndex >= static_cast<int>(r.segments.size()))
        return {};
    std::vector<ReplayVariant> ready;
    for (const ReplayVariant &v : r.segments[static_cast<std::size_t>(r.activeIndex)].seg.variants) {
        if (ReplayTimelineLogic::isReady(v))
            ready.push_back(v);
    }
    return ready;
}

void ReplayTileView::refresh()
{
    const ReplayTileState &s = tileState_;
    const TileRuntime &r = s.runtime;
    const QColor &color = replayTileStatusColor(s.statusText);
    badgeName_->setText(r.tile.label);
    badgeStatus_->setText(s.statusText);
    setColor(*badgeStatus_, QPalette::WindowText, color);
    badgeOffset_->setText(s.offsetNote);
    badgeOffset_->setVisible(!s.offsetNote.isEmpty());
    headerName_->setText(r.tile.label);
    headerStatus_->setText(s.statusText);
    setColor(*headerStatus_, QPalette::WindowText, color);

    placeholderLabel_->setVisible(!s.placeholder.isEmpty());
    // A placeholder takes precedence over the empty message: both are centred in the media area
    // and would overlap. It turns to the danger colour when an error note is set.
    if (!s.placeholder.isEmpty()) {
        placeholderLabel_->setText(s.placeholder);
        setColor(*placeholderLabel_, QPalette::WindowText,
                 s.errorNote.isEmpty() ? ReplayTheme::stageSoft() : ReplayTheme::danger());
        emptyTitleLabel_->hide();
        emptyHintLabel_->hide();
    } else {
        const bool empty = !r.hasPlayable();
        emptyTitleLabel_->setVisible(empty);
        emptyHintLabel_->setVisible(empty);
        const auto [title, hint] = replayTileEmptyText(r.tile.role, compact_);
        emptyTitleLabel_->setText(title);
        // The labels were made with the full-size fonts, so a compact tile gets its smaller ones
        // here, before layoutTile() measures the text.
        setFontSize(*emptyTitleLabel_, compact_ ? 12.5 : 17, QFont::DemiBold);
        emptyHintLabel_->setText(hint);
        setFontSize(*emptyHintLabel_, compact_ ? 11.5 : 14, QFont::Normal);
    }
    // The first segment alone decides whether the tile counts as audio only; the empty check must
    // stand before front().
    audioOnlyLabel_->setVisible(!r.tile.segments.empty() && r.tile.segments.front().audioOnly && r.hasPlayable());
    shortNoteLabel_->setText(s.shortNote);
    shortNoteLabel_->setVisible(!s.shortNote.isEmpty());

    const std::vector<ReplayVariant> items = offeredVariants();
    QStringList parts;
    for (const ReplayVariant &v : items)
        parts << v.kind + QLatin1Char('|') + v.label;
    const QString signature = parts.join(QLatin1Char(','));
    // The popup is rebuilt only when the kinds or labels differ from last time, for example "a|A"
    // becoming "a|A,b|B". Clearing it at every refresh would drop the selection and disturb a list
    // the user has open.
    if (signature != variantSignature_) {
        variantSignature_ = signature;
        variantPopup_->clear();
        for (const ReplayVariant &v : items)
            variantPopup_->addItem(v.label.isEmpty() ? v.kind : v.label);
        // A single variant leaves nothing to choose, so the popup needs at least two to appear.
        variantPopup_->setVisible(items.size() >= 2);
    }
    if (r.activeIndex >= 0 && r.activeIndex < static_cast<int>(r.segments.size())) {
        // Moves the selection to the variant the timeline logic names as the main one, matched by
        // kind. If that one is not among the ready variants, the selection stays where it is.
        if (const auto main = ReplayTimelineLogic::mainVariant(r.segments[static_cast<std::size_t>(r.activeIndex)])) {
            const auto it =
                std::find_if(items.begin(), items.end(), [&](const ReplayVariant &v) { return v.kind == main->kind; });
            const int index = static_cast<int>(it - items.begin());
            if (it != items.end() && index < variantPopup_->count())
                variantPopup_->setCurrentIndex(index);
        }
    }

    // A tile gets its own play button and clock only while the engine runs tiles independently and
    // there is something to play.
    const bool local = engine_.independent() && r.hasPlayable();
    localPlayButton_->setVisible(local);
    localTimeLabel_->setVisible(local);
    if (local) {
        localPlayButton_->setText(s.playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
        localTimeLabel_->setText(replayFmtClock(s.localPositionMs));
    }
    // Runs after all texts and visibilities are set, because the layout reads size hints and skips
    // hidden labels.
    layoutTile();
}

void ReplayTileView::variantChanged(int index)
{
    const std::vector<ReplayVariant> items = offeredVariants();
    // The list is read afresh here, so it may be shorter than when the popup was filled; an index
    // beyond it is ignored.
    if (index < 0 || index >= static_cast<int>(items.size()))
        return;
    engine_.pickVariant(role(), items[static_cast<std::size_t>(index)].kind);
}

void ReplayTileView::localToggle()
{
    engine_.toggleTile(role());
}

void ReplayTileView::resizeEvent(QResizeEvent *)
{
    layoutTile();
}

void ReplayTileView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
}

void ReplayTileView::layoutTile()
{
    const ReplayLayout::TileFrames frames = ReplayLayout::tile(size(), compact_);
    mediaView_->setGeometry(frames.media.toRect());
    // The video is a child of the media area, so it takes that area's local rectangle, which
    // starts at 0, 0, and not its position in the tile.
    if (video_)
        video_->setGeometry(mediaView_->rect());
    if (headerView_) {
        headerView_->setGeometry(frames.header.toRect());
        // The status label's wanted width goes into the split of the header, so a new status text
        // calls for a new layout.
        const ReplayLayout::HeaderFrames header =
            ReplayLayout::tileHeader(frames.header.size(), headerStatus_->sizeHint().width());
        headerStatus_->setGeometry(header.status.toRect());
        headerName_->setGeometry(header.name.toRect());
    }
    // Exists in compact tiles alone and spans header and media area together.
    if (frame_)
        frame_->setGeometry(rect());
    layoutMediaOverlays();
}

void ReplayTileView::layoutMediaOverlays()
{
    const QSizeF media = mediaView_->size();
    // An area not yet given a real size has no room to place anything; the overlays keep their old
    // frames until a later layout.
    if (media.width() <= 1 || media.height() <= 1)
        return;
    const QSizeF popupFit = variantPopup_->sizeHint();
    std::vector<QRectF> covers;
    // The covers are held in tile coordinates but the popup lives in the media area. With that
    // area at 0, 30, a cover at 10, 50 becomes one at 10, 20.
    for (const QRectF &cover : variantCovers_)
        covers.push_back(cover.translated(-mediaView_->pos()));
    variantPopup_->setGeometry(
        ReplayLayout::tileVariantPopupClear(ReplayLayout::tileVariantPopup(media, popupFit, compact_), covers)
            .toRect());
    if (!compact_) {
        const QRectF badge = ReplayLayout::tileBadge(media, badge_->sizeHint());
        badge_->setGeometry(badge.toRect());
    }
    const double tw = ReplayLayout::tileTextWidth(media.width(), compact_);
    // isVisibleTo() asks whether the label would show if the tile did. isVisible() is false until
    // the window is on screen, which would leave the labels unplaced in a layout done before that.
    if (placeholderLabel_->isVisibleTo(this)) {
        const double h = ReplayLayout::textHeight(placeholderLabel_->text(), placeholderLabel_->font(), tw);
        placeholderLabel_->setGeometry(ReplayLayout::centered(media, tw, h).toRect());
    }
    // Gathers the labels that show, so a hidden one takes no height and the rest are centred as
    // one block. Labels and heights are pushed in pairs, which lets frames[i] belong to block[i].
    std::vector<QLabel *> block;
    std::vector<double> heights;
    for (QLabel *label : {emptyTitleLabel_, emptyHintLabel_}) {
        if (label->isVisibleTo(this)) {
            block.push_back(label);
            heights.push_back(ReplayLayout::textHeight(label->text(), label->font(), tw));
        }
    }
    const std::vector<QRectF> frames = ReplayLayout::centeredBlock(media, heights, 6, tw);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i]->setGeometry(frames[i].toRect());
    const QSizeF audio = audioOnlyLabel_->sizeHint();
    audioOnlyLabel_->setGeometry(ReplayLayout::centered(media, audio.width(), audio.height()).toRect());
    setFontSize(*shortNoteLabel_, ReplayLayout::tileShortNoteFontSize(compact_), QFont::Normal);
    shortNoteLabel_->setGeometry(ReplayLayout::tileShortNote(media, compact_).toRect());
    const QSizeF button = localPlayButton_->sizeHint();
    // The button's size goes into both calls, and so does the leading flag, so button and clock
    // are placed from the same values and move to the other side together.
    localPlayButton_->setGeometry(ReplayLayout::tileLocalButton(media, button, localControlsLeading_).toRect());
    localTimeLabel_->setGeometry(
        ReplayLayout::tileLocalTime(media, button, localTimeLabel_->sizeHint().width(), localControlsLeading_)
            .toRect());
}

// Takes rectangles in tile coordinates that the variant popup should keep away from. An unchanged
// list returns early, so callers can pass it at every layout without causing another one here.
void ReplayTileView::keepVariantChoiceClearOf(std::vector<QRectF> covers)
{
    if (covers == variantCovers_)
        return;
    variantCovers_ = std::move(covers);
    layoutMediaOverlays();
}

void ReplayTileView::setLocalControlsLeading(bool leading)
{
    if (leading == localControlsLeading_)
        return;
    localControlsLeading_ = leading;
    // Header and media area do not depend on this flag, so placing the overlays again is enough.
    layoutMediaOverlays();
}
