#include "app/Classroom/ViewController/ClassroomStage.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomLeaving.h"
#include "app/MeetingRoom/Views/MeetingNativeToastView.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString connectionText(Quorvane::ConnectionState state)
{
    switch (state) {
    case Quorvane::ConnectionState::connected:
        return QStringLiteral("已连接");
    case Quorvane::ConnectionState::connecting:
        return QStringLiteral("连接中");
    case Quorvane::ConnectionState::reconnecting:
        return QStringLiteral("重连中");
    case Quorvane::ConnectionState::failed:
        return QStringLiteral("连接失败");
    case Quorvane::ConnectionState::disconnected:
        break;
    }
    return QStringLiteral("未连接");
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

ClassroomStage::ClassroomStage(ClassroomViewController &controller)
    : controller_(controller)
{}

void ClassroomStage::buildUI(QWidget &root)
{
    auto *column = new QVBoxLayout(&root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *topBar = new QWidget(&root);
    auto *topRow = new QHBoxLayout(topBar);
    titleLabel_ = plainLabel(controller_.title(), topBar);
    connectionLabel_ = plainLabel(QString(), topBar);
    topRow->addWidget(titleLabel_, 1);
    topRow->addWidget(connectionLabel_);
    column->addWidget(topBar);

    auto *middle = new QHBoxLayout;
    stageBox_ = new QWidget(&root);
    stageBox_->setObjectName(QStringLiteral("classroomStage"));
    auto *cameras = new QHBoxLayout(stageBox_);
    remoteVideoView_ = new QWidget(stageBox_);
    remoteVideoView_->setObjectName(QStringLiteral("remoteVideoView"));
    localVideoView_ = new QWidget(stageBox_);
    localVideoView_->setObjectName(QStringLiteral("localVideoView"));
    placeholderLabel_ = plainLabel(QStringLiteral("等待远端加入…"), stageBox_);
    placeholderLabel_->setAlignment(Qt::AlignCenter);
    cameras->addWidget(remoteVideoView_, 1);
    cameras->addWidget(placeholderLabel_, 1);
    cameras->addWidget(localVideoView_, 1);
    remoteVideoView_->hide();
    middle->addWidget(stageBox_, 1);
    panelBox_ = new QWidget(&root);
    panelBox_->setObjectName(QStringLiteral("panelBox"));
    panelBox_->hide();
    middle->addWidget(panelBox_);
    column->addLayout(middle, 1);

    auto *dock = new QWidget(&root);
    auto *dockRow = new QHBoxLayout(dock);
    const auto &size = InClassTokens::ControlSize::dock;
    micCell_ = new ControlCell(InClassIcon::mic, QStringLiteral("麦克风"), size, controlCell, dock);
    cameraCell_ = new ControlCell(InClassIcon::cam, QStringLiteral("摄像头"), size, controlCell, dock);
    handCell_ = new ControlCell(InClassIcon::hand, QStringLiteral("举手"), size, controlCell, dock);
    endCell_ = new ControlCell(InClassIcon::end, QStringLiteral("结束"), size, controlCell, dock);
    shareCell_ = new ControlCell(InClassIcon::share, QStringLiteral("共享屏幕"), size, controlCell, dock);
    handBadge_ = plainLabel(QStringLiteral("已举手"), stageBox_);
    handBadge_->hide();
    dockRow->addStretch(1);
    for (ControlCell *cell : {micCell_, cameraCell_, shareCell_, handCell_, endCell_})
        dockRow->addWidget(cell);
    dockRow->addStretch(1);
    column->addWidget(dock);
    connect(handCell_->button(), &QAbstractButton::clicked, this, [this] { controller_.onHandToggled(); });
    connect(endCell_->button(), &QAbstractButton::clicked, this, [this] { controller_.leaving().onEndTapped(); });

    toast_ = new MeetingNativeToastView(meetingToast, stageBox_);
    toast_->hide();
    stageBox_->installEventFilter(this);

    refreshTopBar();
    refreshHand();
    updateStagePlaceholder();
}

void ClassroomStage::refreshTopBar()
{
    titleLabel_->setText(controller_.title());
    connectionLabel_->setText(connectionText(controller_.session().connectionState));
}

void ClassroomStage::updateStagePlaceholder()
{
    const ClassroomSession &session = controller_.session();
    if (session.stageErrorText)
        placeholderLabel_->setText(*session.stageErrorText);
    else
        placeholderLabel_->setText(QStringLiteral("等待远端加入…"));
    placeholderLabel_->setVisible(session.stageErrorText || session.remoteUids.empty());
}

void ClassroomStage::refreshHand()
{
    const ClassroomSession &session = controller_.session();
    if (session.role == Quorvane::Role::host) {
        const bool raised = session.remoteHandRaised;
        handCell_->setVisible(raised);
        handCell_->label()->setText(QStringLiteral("参会者举手"));
        handCell_->setState(raised ? InClassControlState::on : InClassControlState::normal);
        handCell_->setUnread(raised);
        handBadge_->setVisible(raised && remoteVideoView_->isVisible());
        return;
    }
    handCell_->setVisible(true);
    handCell_->setState(session.handRaised ? InClassControlState::on : InClassControlState::normal);
    handBadge_->setVisible(session.handRaised);
}

void ClassroomStage::placeToast()
{
    const int width = std::min(stageBox_->width() - 40, 520);
    const int height = toast_->heightForWidth(width);
    toast_->setGeometry((stageBox_->width() - width) / 2, stageBox_->height() - height - 24, width, height);
    toast_->raise();
}

bool ClassroomStage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == stageBox_ && event->type() == QEvent::Resize)
        placeToast();
    return QObject::eventFilter(watched, event);
}

void ClassroomStage::presentRemoteShare(QWidget *receiveView)
{
    if (!receiveView)
        return;
    receiveView_ = receiveView;
    if (receiveView->parentWidget() != stageBox_) {
        receiveView->setParent(stageBox_);
        stageBox_->layout()->addWidget(receiveView);
    }
    for (QWidget *camera : {remoteVideoView_, localVideoView_, static_cast<QWidget *>(placeholderLabel_)})
        camera->hide();
    receiveView->show();
}

void ClassroomStage::dismissRemoteShare()
{
    if (receiveView_)
        receiveView_->hide();
    localVideoView_->show();
    remoteVideoView_->setVisible(!controller_.session().remoteUids.empty());
    updateStagePlaceholder();
}

void ClassroomStage::relayout()
{
    stageBox_->layout()->activate();
}
