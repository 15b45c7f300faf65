/*
 * Lays out the title row of the videos panel and keeps its chevron in step with the collapsed
 * flag. The constructor and setCollapsed both end in updateChevron, so icon and tooltip change
 * together. A click is only passed on to onToggle: the row does not flip its own flag, so the
 * owner has to answer with setCollapsed.
 */
#include "app/Shared/VideosHeaderContentView.h"

#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/PassThroughViews.h"
#include "app/Shared/Style/StylePainting.h"

#include <QHBoxLayout>

#include <cmath>

VideosHeaderContentView::VideosHeaderContentView(bool collapsed, const VideosHeaderStyle &st, QWidget *parent)
    : QWidget(parent)
    , st_(st)
    , gripLabel_(new PassThroughTextField(QStringLiteral("⋮⋮"), this))
    , titleLabel_(new PassThroughTextField(QStringLiteral("互动视频"), this))
    , countLabel_(new PassThroughTextField(QStringLiteral("0"), this))
    , chevronButton_(new IconOnlyButton(InClassIcon::chevronRight, QStringLiteral("chevron"), st.chevronIcon,
                                        st.chevronTint, iconOnlyButton, this))
    , collapsed_(collapsed)
{
    applyTextStyle(*gripLabel_, st_.grip);
    applyTextStyle(*titleLabel_, st_.title);
    applyTextStyle(*countLabel_, st_.count);
    const int side = int(std::lround(st_.chevronSide));
    chevronButton_->setFixedSize(side, side);
    // onToggle is looked up at each click, so it may be set or replaced after construction; while
    // it is empty a click does nothing.
    connect(chevronButton_, &QAbstractButton::clicked, this, [this] {
        if (onToggle)
            onToggle();
    });

    const int inset = int(std::lround(st_.edgeInset)), gap = int(std::lround(st_.gap));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(inset, 0, inset, 0);
    row->setSpacing(gap);
    row->addWidget(gripLabel_, 0, Qt::AlignVCenter);
    row->addWidget(titleLabel_, 0, Qt::AlignVCenter);
    row->addWidget(countLabel_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(chevronButton_, 0, Qt::AlignVCenter);
    // The button was created with chevronRight whatever `collapsed` says; a row built collapsed
    // gets its left-pointing icon here.
    updateChevron();
}

void VideosHeaderContentView::setCollapsed(bool collapsed)
{
    collapsed_ = collapsed;
    updateChevron();
}

void VideosHeaderContentView::updateChevron()
{
    chevronButton_->setIcon(collapsed_ ? InClassIcon::chevronLeft : InClassIcon::chevronRight,
                            QStringLiteral("chevron"), st_.chevronIcon, st_.chevronTint);
    chevronButton_->setToolTip(collapsed_ ? expandTip : collapseTip);
}
