/*
 * Assembles the replay window: a header, a scrolling body with stage card, side panel and
 * footnote, and the engine that drives them. The constructor builds the engine first, because
 * stage and side panel hold on to it, then wires the widgets and starts playback unless in preview
 * mode. Engine updates come back through onUpdate to updateView(), while seeks from the panel go
 * to the engine and then refresh the view. The focus flag is shared state: setFocus() changes it,
 * layoutBody() derives visibility and geometry from it, and updateView() passes it to the stage.
 */
#include "app/Replay/Views/ReplayPlayerView.h"

#include "app/Replay/ReplayLabels.h"
#include "app/Replay/ReplayTheme.h"
#include "app/Replay/Views/ReplayLayout.h"
#include "app/Replay/Views/ReplayRailsView.h"
#include "app/Replay/Views/ReplaySidePanel.h"
#include "app/Replay/Views/ReplayStageView.h"
#include "app/Replay/Views/ReplayTimelinePane.h"
#include "app/Replay/Views/ReplayTranscriptPane.h"
#include "app/Shared/Cards/ReplayCardTexts.h"
#include "app/Shared/Style/StylePainting.h"
#include "platform/base/Executor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The light look whatever the desktop's theme.
QPalette lightPalette()
{
    QPalette palette(QColor(0xF3, 0xF5, 0xF7), ReplayTheme::page());
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, ReplayTheme::text());
    palette.setColor(QPalette::Base, Qt::white);
    return palette;
}

// The stage's frame: a white card with a hairline border, or nothing at all in focus mode.
class StageCard final : public QWidget {
public:
    using QWidget::QWidget;
    bool chrome = true;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!chrome)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        // The half-pixel inset keeps the 1-wide outline, which is centred on the path, wholly
        // inside the widget.
        card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        painter.fillPath(card, ReplayTheme::card());
        painter.setPen(QPen(ReplayTheme::line(), 1));
        painter.drawPath(card);
    }
};

QPushButton *headerButton(const QString &title)
{
    auto *button = new QPushButton(title);
    button->setFont(inClassSystemFont(14));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Gives empty text a visible placeholder, so that a log field is never blank.
QString mark(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

ReplayPlayerView::ReplayPlayerView(ReplayEngineServices services, ReplayPayload payload, QString title,
                                   QString subtitle, QString preferredAudioRole, bool previewMode, QWidget *parent)
    : QWidget(parent)
    , services_(std::move(services))
    , previewMode_(previewMode)
    , titleText_(std::move(title))
    , subtitleText_(std::move(subtitle))
    , replayUrl_(payload.replayUrl)
    , shareText_(payload.shareText)
    , headerView_(new QWidget)
    , titleLabel_(replayMakeLabel({}, 22, QFont::DemiBold, ReplayTheme::text()))
    , subtitleLabel_(replayMakeLabel({}, 14, QFont::Normal, ReplayTheme::muted()))
    , copyButton_(headerButton(QStringLiteral("复制回放地址")))
    , closeButton_(headerButton(QStringLiteral("关闭")))
    , outerScroll_(new QScrollArea)
    , doc_(new QWidget)
    , stageCard_(new StageCard)
    , foot_(replayMakeWrappingLabel({}, 14, QFont::Normal, ReplayTheme::muted()))
{
    // Has to be read before the payload is moved into the engine. The replay address and share
    // text were copied in the initialiser list for the same reason.
    const bool hasTimeline = payload.timeline.has_value();
    engine_ = std::make_unique<ReplayPlayerEngine>(services_, std::move(payload), std::move(preferredAudioRole),
                                                   previewMode_);
    // Both take a reference to the engine, so it must exist by now. They get their parents later,
    // in buildUi().
    sidePanel_ = new ReplaySidePanel(*engine_);
    stage_ = new ReplayStageView(*engine_, services_.scheduler, previewMode_);
    resize(1320, 860);
    setPalette(lightPalette());
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    foot_->setText(hasTimeline
                       ? QStringLiteral("投屏画面为主画面,主持人/参会者两路摄像头以浮窗显示;三路画面按录制起点对齐"
                                        "到同一根时间轴,录课时长可能短于在线时段(录制端点晚起 / 中途断掉),画面"
                                        "按录制起点落位并标注“哪一段有录制”。")
                       : QStringLiteral("这节课没有可用的时间基准(没有进房记录也没有投屏帧清单),各路画面各自播放。"));
    buildUi();
    // Set before play(), so updates caused by starting playback already reach the view. The
    // QPointer turns a call that comes after the view is gone into nothing.
    engine_->onUpdate = [view = QPointer<ReplayPlayerView>(this)] {
        if (view)
            view->updateView();
    };
    if (!previewMode_)
        engine_->play();
}

// Stops the engine first, then detaches the callback and the pending label reset, so neither calls
// back into a view being destroyed.
ReplayPlayerView::~ReplayPlayerView()
{
    dispose();
    engine_->onUpdate = nullptr;
    if (copyReset_)
        copyReset_->cancel();
}

// May be called early by the owner; the check makes the destructor's later call do nothing.
void ReplayPlayerView::dispose()
{
    if (!engine_->disposed())
        engine_->dispose();
}

void ReplayPlayerView::buildUi()
{
    headerView_->setParent(this);
    titleLabel_->setText(titleText_.isEmpty() ? QStringLiteral("课程回放") : titleText_);
    subtitleLabel_->setText(subtitleText_);
    subtitleLabel_->setVisible(!subtitleText_.isEmpty());
    // onClose is looked up at the click, so it can be assigned after construction.
    connect(closeButton_, &QPushButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });
    connect(copyButton_, &QPushButton::clicked, this, &ReplayPlayerView::copyReplayLinkTapped);
    copyButton_->setToolTip(QStringLiteral("复制回放地址"));
    // Decided once, here. shareTitle() reads the engine's payload, so the engine must already
    // exist.
    copyButton_->setVisible(!previewMode_ && ReplayShareLogic::shareText(shareTitle(), replayUrl_).has_value());

    auto *row = new QHBoxLayout(headerView_);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(titleLabel_);
    texts->addWidget(subtitleLabel_);
    row->addLayout(texts, 1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(copyButton_);
    buttons->addWidget(closeButton_);
    row->addLayout(buttons);

    outerScroll_->setParent(this);
    outerScroll_->setFrameShape(QFrame::NoFrame);
    outerScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outerScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area leaves the document's size alone; layoutBody() sets it.
    outerScroll_->setWidgetResizable(false);
    outerScroll_->setWidget(doc_);
    outerScroll_->viewport()->setAutoFillBackground(false);
    // Must follow setWidget(), which switches the background fill of its widget on.
    doc_->setAutoFillBackground(false);
    stageCard_->setParent(doc_);
    sidePanel_->setParent(doc_);
    foot_->setParent(doc_);
    stage_->setParent(stageCard_);

    // Flips the current mode, so the same stage control enters and leaves it. The call reaches
    // this class's setFocus(bool), not the QWidget one.
    stage_->onToggleFocus = [view = QPointer<ReplayPlayerView>(this)] {
        if (view)
            view->setFocus(!view->isFocusMode_);
    };
    const auto seek = [view = QPointer<ReplayPlayerView>(this)](std::int64_t ms) {
        if (view)
            view->seekFromPanel(ms);
    };
    // Panel and transcript pane share one handler, so a seek from either behaves the same.
    sidePanel_->onSeekMs = seek;
    sidePanel_->transcriptPane()->onSeekMs = seek;
    updateView();
}

// The stage gets the focus flag before it refreshes, so that it draws for the current mode. The
// rails are repainted only while they are not hidden themselves.
void ReplayPlayerView::updateView()
{
    stage_->isFocusMode = isFocusMode_;
    stage_->refresh();
    if (!sidePanel_->timelinePane()->rails()->isHidden())
        sidePanel_->timelinePane()->rails()->update();
}

// Choosing a moment in the panel also resumes a paused replay, unlike uiShotSeek(), which leaves
// the play state to the engine.
void ReplayPlayerView::seekFromPanel(std::int64_t ms)
{
    engine_->seekToAndSync(ms);
    if (!engine_->playing())
        engine_->play();
    updateView();
}

void ReplayPlayerView::resizeEvent(QResizeEvent *)
{
    layoutBody();
}

// Runs on resize and on each focus change. Visibility is settled first, then the frames are
// computed from the scroll area's size and applied from the outside in, each in its parent's
// coordinates.
void ReplayPlayerView::layoutBody()
{
    headerView_->setVisible(!isFocusMode_);
    headerView_->setGeometry(0, 0, width(), isFocusMode_ ? 0 : int(ReplayLayout::kHeaderHeight));
    // The body scrolls by wheel and touchpad without a scroller taking room from it.
    const QRect scroll = ReplayLayout::playerScroll(size(), isFocusMode_).toRect();
    outerScroll_->setGeometry(scroll);
    const QSize visible = scroll.size();
    sidePanel_->setVisible(!isFocusMode_);
    foot_->setVisible(!isFocusMode_);
    auto *card = static_cast<StageCard *>(stageCard_);
    card->chrome = !isFocusMode_;
    card->update();
    // The footnote wraps, so its height depends on the width available and must be measured before
    // the body can be divided.
    const double fh = ReplayLayout::textHeight(foot_->text(), foot_->font(), ReplayLayout::footWidth(visible.width()));
    const std::optional<ReplayLayout::BodyFrames> body = ReplayLayout::body(visible, fh, isFocusMode_);
    // Without frames the widgets keep their previous geometry, though the visibility set above
    // already applies.
    if (!body)
        return;
    doc_->setGeometry(body->doc.toRect());
    stageCard_->setGeometry(body->card.toRect());
    stage_->setGeometry(body->stage.toRect());
    if (!isFocusMode_) {
        sidePanel_->setGeometry(body->side.toRect());
        foot_->setGeometry(body->foot.toRect());
    }
}

// Switches focus mode and, when the view is embedded, enlarges the window around it. A repeated
// call with the same value returns early; otherwise a second entry would save the enlarged
// geometry as the one to restore.
void ReplayPlayerView::setFocus(bool on)
{
    if (on == isFocusMode_)
        return;
    isFocusMode_ = on;
    stage_->isFocusMode = on;
    // Null when the view is itself the window; then only the layout changes and no window is
    // resized.
    QWidget *top = isWindow() ? nullptr : window();
    if (on) {
        if (top) {
            restoreWindowFrame_ = top->geometry();
            QScreen *screen = top->screen() ? top->screen() : QGuiApplication::primaryScreen();
            if (screen) {
                // The whole window, its frame included, covers the available area.
                const QRect frame = top->frameGeometry();
                const QRect client = top->geometry();
                // setGeometry() takes the client area without the frame, so the frame's thickness
                // is taken off first. With borders of 8 and a top edge of 31, an available 1920 x
                // 1040 leaves a client area of 1904 x 1001.
                const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                                       frame.right() - client.right(), frame.bottom() - client.bottom());
                top->setGeometry(screen->availableGeometry().marginsRemoved(margins));
            }
        }
        // Qualified because setFocus(bool) hides the base method. This one takes the keyboard
        // focus, so that Esc arrives at keyPressEvent().
        QWidget::setFocus();
    } else if (top && restoreWindowFrame_) {
        top->setGeometry(*restoreWindowFrame_);
        // Cleared after use, so a saved frame is applied once and the next entry stores a new one.
        restoreWindowFrame_.reset();
    }
    layoutBody();
    updateView();
}

void ReplayPlayerView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && isFocusMode_) {
        setFocus(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ReplayPlayerView::event(QEvent *event)
{
    // Esc leaves focus mode even while a child holds the keyboard and would take it.
    if (event->type() == QEvent::ShortcutOverride && isFocusMode_ &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // Accepting the override tells Qt to deliver Esc as an ordinary key press instead of
        // triggering a shortcut bound to it.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// Takes the first candidate that is not blank: the title passed in, then the payload's skuName,
// then its roomName. A title of spaces counts as blank, and the result is trimmed.
QString ReplayPlayerView::shareTitle() const
{
    for (const QString &candidate : {titleText_, engine_->payload().skuName, engine_->payload().roomName}) {
        if (!candidate.trimmed().isEmpty())
            return candidate.trimmed();
    }
    return {};
}

// Builds the text at the moment of the tap and does nothing if there is none to share.
void ReplayPlayerView::copyReplayLinkTapped()
{
    const std::optional<QString> text = ReplayShareLogic::shareText(shareText_, shareTitle(), replayUrl_);
    if (!text)
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*text);
    // Reads the clipboard back, so the label reports what is really there rather than assuming
    // that the write worked.
    copyButton_->setText(clipboard->text() == *text ? QStringLiteral("已复制") : QStringLiteral("复制失败"));
    // Without this, a second tap soon after the first would lose its message when the first tap's
    // timer fires.
    if (copyReset_)
        copyReset_->cancel();
    copyReset_ = services_.scheduler.after(kCopyReset, qv::mainExecutor(), [view = QPointer<ReplayPlayerView>(this)] {
        if (view)
            view->copyButton_->setText(QStringLiteral("复制回放地址"));
    });
}

// Refreshes and lays out at once, so the view matches the new position when the call returns.
void ReplayPlayerView::uiShotSeek(std::int64_t ms)
{
    engine_->seekToAndSync(ms);
    updateView();
    layoutBody();
}

// Writes one line per tile, with the tag in front to tell calls apart; empty texts appear as "-".
void ReplayPlayerView::logTileStates(const QString &tag)
{
    for (const auto &tile : engine_->tiles()) {
        services_.log(QStringLiteral("replay ") + tag + QStringLiteral(": role=") + tile->runtime.tile.role +
                      QStringLiteral(" 状态=") + mark(tile->statusText) + QStringLiteral(" 占位=") +
                      mark(tile->placeholder) + QStringLiteral(" 提示条=") + mark(tile->shortNote) +
                      QStringLiteral(" 可播=") + flag(tile->runtime.hasPlayable()) + QStringLiteral(" 就绪=") +
                      flag(tile->prepared));
    }
}
