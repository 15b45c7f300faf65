/*
 * Fills the base card's column with a title, an explanation and a row holding the wait and end
 * buttons, whose clicks are connected by the card's user.
 */
#include "app/Classroom/ViewController/ClassroomParticipantsZeroCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

ClassroomParticipantsZeroCard::ClassroomParticipantsZeroCard(QWidget *parent)
    : ClassroomCardWindow(QSize(460, 240), 420, parent)
    , wait_(button(QStringLiteral("继续等待"), neutralColour(), 96))
    , end_(button(QStringLiteral("结束课堂"), dangerColour(), 96))
{
    setWindowTitle(QStringLiteral("参会者已全部离线"));
    column().addWidget(label(QStringLiteral("参会者已全部离线"), 19, QFont::DemiBold,
                             QColor::fromRgbF(0.96f, 0.96f, 0.96f, 1), false));
    column().addSpacing(10);
    column().addWidget(label(QStringLiteral("教室里已经没有参会者了。可以结束课堂,也可以继续等待参会者重新进入。"), 15,
                             QFont::Normal, QColor::fromRgbF(1, 1, 1, 0.72f), true));
    column().addSpacing(18);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    // The stretch takes the spare width and pushes both buttons to the row's trailing edge.
    row->addStretch(1);
    row->addWidget(wait_);
    row->addWidget(end_);
    column().addLayout(row);
    // Escape maps to waiting, so a stray key press does not end the class.
    setEscapeButton(wait_);
}
