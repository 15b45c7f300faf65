/*
 * Stacks a title, a body, a hint and a button row into the column supplied by the base card
 * window. Body and hint start empty and the buttons start unconnected, so the text and the click
 * handlers have to be given through the header's accessors before the card is of use.
 */
#include "app/Classroom/ViewController/ClassroomClassEndCard.h"

#include "app/Shared/Style/InClassTokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

ClassroomClassEndCard::ClassroomClassEndCard(QWidget *parent)
    : ClassroomCardWindow(QSize(460, 260), 420, parent)
    , body_(label(QString(), 15, QFont::Normal, QColor::fromRgbF(1, 1, 1, 0.72f), true))
    , hint_(label(QString(), 14, QFont::Normal, QColor::fromRgbF(1, 1, 1, 0.55f), true))
    , later_(button(QStringLiteral("不延时"), neutralColour(), 148))
    , extend_(button(QStringLiteral("延时 10 分钟"), InClassTokens::teal(), 148))
{
    setWindowTitle(QStringLiteral("课程即将结束"));
    later_->setFixedWidth(148);
    extend_->setFixedWidth(148);
    column().addWidget(
        label(QStringLiteral("课程即将结束"), 19, QFont::DemiBold, QColor::fromRgbF(0.96f, 0.96f, 0.96f, 1), false));
    column().addSpacing(10);
    column().addWidget(body_);
    column().addSpacing(6);
    column().addWidget(hint_);
    column().addSpacing(18);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    // The leading stretch takes the spare width, which keeps both buttons at the right end.
    row->addStretch(1);
    row->addWidget(later_);
    row->addWidget(extend_);
    column().addLayout(row);
    setEscapeButton(later_);
}
