/*
 * Shows either rendered minutes or a one-sentence notice in a borderless, transparent text
 * browser. render() builds a key from state and content, stops if it equals the last one, and
 * otherwise has ReplayMarkdownRenderer rewrite the browser's document before scrolling to the top
 * and laying out. The browser is kept at contentRect(), below the base class's kicker.
 */
#include "app/Replay/Views/ReplayMinutesPane.h"

#include "app/Replay/Views/ReplayMarkdownRenderer.h"

#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>

ReplayMinutesPane::ReplayMinutesPane(QWidget *parent)
    : ReplayPaneView(parent)
    , textView_(new QTextBrowser(this))
{
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->setReadOnly(true);
    // Keeps a clicked link from replacing the rendered document.
    textView_->setOpenLinks(false);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->viewport()->setAutoFillBackground(false);
    textView_->setAutoFillBackground(false);
    textView_->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    textView_->document()->setDocumentMargin(2);
}

QString ReplayMinutesPane::emptySentence(ReplayMinutesState state)
{
    switch (state) {
    case ReplayMinutesState::pending:
        return QStringLiteral("AI 纪要正在生成中，请稍候。");
    case ReplayMinutesState::failed:
        return QStringLiteral("AI 纪要生成失败，请稍后重试；多次失败请联系课程管理员重新生成。");
    case ReplayMinutesState::skipped:
        return QStringLiteral("这节课没有可用的转写内容，无法生成 AI 纪要。");
    case ReplayMinutesState::ready:
    case ReplayMinutesState::none:
        return QStringLiteral("这节课暂无 AI 纪要。");
    }
    return {};
}

bool ReplayMinutesPane::render(const std::optional<ReplayMinutes> &minutes, ReplayMinutesState state)
{
    // The separator makes the key non-empty, so the first call gets past the empty lastContent_.
    // Missing minutes and empty minutes give the same key.
    const QString key = rawValue(state) + QLatin1Char('|') + (minutes ? minutes->contentMd : QString());
    if (key == lastContent_)
        return false;
    lastContent_ = key;
    // The ready state without minutes falls through to the notice, with the same sentence as none.
    if (state == ReplayMinutesState::ready && minutes)
        ReplayMarkdownRenderer::render(minutes->contentMd, *textView_->document());
    else
        ReplayMarkdownRenderer::emptyState(emptySentence(state), *textView_->document());
    // The browser's own cursor rode along to the end of what was written, and every later layout
    // would scroll to keep it in sight: it goes back to the start with the view.
    textView_->moveCursor(QTextCursor::Start);
    textView_->verticalScrollBar()->setValue(0);
    layoutContent();
    return true;
}

void ReplayMinutesPane::layoutContent()
{
    textView_->setGeometry(contentRect());
}
