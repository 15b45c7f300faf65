/*
 * Shows one centred label that sums up the launch it was given; the text is made once, in the
 * constructor, from the stored copy.
 */
#include "app/Classroom/ClassroomStandIn.h"

#include <QLabel>
#include <QVBoxLayout>

ClassroomStandIn::ClassroomStandIn(ClassroomLaunch launch, QWidget *parent)
    : QWidget(parent)
    , launch_(std::move(launch))
    , label_(new QLabel(this))
{
    setObjectName(QStringLiteral("classroomStandIn"));
    label_->setObjectName(QStringLiteral("classroomStandInSummary"));
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    label_->setText(summary());
    QFont font = label_->font();
    font.setPixelSize(20);
    label_->setFont(font);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label_);
}

QString ClassroomStandIn::summary() const
{
    const QString name = launch_.roomName.isEmpty() ? launch_.roomId : launch_.roomName;
    const QString role = launch_.role == Quorvane::Role::host ? QStringLiteral("主持人") : QStringLiteral("参会者");
    const QString share =
        launch_.resumeShareSelection ? launch_.resumeShareSelection->persistKey() : QStringLiteral("无");
    // The three-argument arg() fills all places in one pass, so a room name that itself holds "%2"
    // is shown as typed; chained calls would replace it.
    return QStringLiteral("课堂:%1\n角色:%2\n恢复共享:%3").arg(name, role, share);
}
