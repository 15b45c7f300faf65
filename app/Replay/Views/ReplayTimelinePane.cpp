/*
 * Shows the rails of a shared time base, or a notice that the tracks play separately, as the
 * engine reports it during construction. refresh() sets the heading, the notice text and which
 * children are hidden, then calls layoutContent(), which stacks the unhidden ones from the top of
 * the content rectangle. The layout reads those flags and the notice text, so both must be set
 * before it runs.
 */
#include "app/Replay/Views/ReplayTimelinePane.h"

#include "app/Replay/ReplayLabels.h"
#include "app/Replay/ReplayPlayerEngine.h"
#include "app/Replay/ReplayTheme.h"
#include "app/Replay/Views/ReplayLayout.h"
#include "app/Replay/Views/ReplayRailsView.h"

#include <QLabel>

#include <algorithm>

ReplayTimelinePane::ReplayTimelinePane(ReplayPlayerEngine &engine, QWidget *parent)
    : ReplayPaneView(parent)
    , engine_(engine)
    , rails_(new ReplayRailsView(engine, this))
    , notice_(replayMakeWrappingLabel({}, 14, QFont::Normal, ReplayTheme::noticeText()))
{
    notice_->setParent(this);
    notice_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    notice_->setContentsMargins(11, 0, 11, 0);
    notice_->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(ReplayTheme::noticeBg().name(QColor::HexArgb), ReplayTheme::noticeLine().name(QColor::HexArgb)));
    refresh();
}

void ReplayTimelinePane::refresh()
{
    if (engine_.independent()) {
        kicker()->setText(QStringLiteral("没有可用的时间基准 · 各路画面各自播放"));
        rails_->hide();
        notice_->setText(QStringLiteral("这节课没有可用的时间基准(没有进房记录也没有投屏帧清单),各路画面各自播放、"
                                        "不共用一根时间轴。"));
        notice_->show();
    } else {
        kicker()->setText(QStringLiteral("按时间分段 · 点击轨道跳到对应画面"));
        rails_->show();
        QStringList warnings;
        if (const auto &timeline = engine_.payload().timeline) {
            // Empty warnings are skipped, so they neither add blank lines nor bring up the notice
            // by themselves.
            for (const QString &w : timeline->warnings) {
                if (!w.isEmpty())
                    warnings << w;
            }
        }
        notice_->setText(warnings.join(QLatin1Char('\n')));
        notice_->setVisible(!warnings.isEmpty());
    }
    layoutContent();
}

void ReplayTimelinePane::layoutContent()
{
    const QRect content = contentRect();
    int y = content.top();
    // isHidden() tells whether the child itself was hidden; isVisible() would also be false while
    // the pane is not yet on screen, and the layout run by the constructor would place nothing.
    if (!rails_->isHidden()) {
        const int h = rails_->railsHeight();
        rails_->setGeometry(content.left(), y, content.width(), h);
        y += h + 8;
    }
    if (!notice_->isHidden()) {
        // The text wraps between the 11 margins, so a 300 wide pane measures it at 278.
        const double tw = std::max(content.width() - 22.0, 10.0);
        const double h = ReplayLayout::noticeHeight(ReplayLayout::textHeight(notice_->text(), notice_->font(), tw));
        notice_->setGeometry(content.left(), y, content.width(), static_cast<int>(h));
    }
}
