#pragma once

#include "app/Meeting/MeetingNativeDanmakuState.h"

#include <QObject>
#include <QPointer>
#include <QRegion>

class ClassroomViewController;
class MeetingNativeLiveLayerView;
class QWidget;

namespace Quorvane {
struct User;
}

// The classroom's bullet comments: a notice for each member who comes in while the class runs,
// flying over the stage, or, while the host shares, over the shared area in the host's overlay
// window. They are on unless the meeting room's switch stored them off; the classroom reads that
// choice once and never writes it. Main thread.
class ClassroomDanmaku final : public QObject {
    Q_OBJECT
public:
    explicit ClassroomDanmaku(ClassroomViewController &controller);
    ~ClassroomDanmaku() override;

    bool on() const { return on_; }
    const MeetingNativeDanmakuState &state() const { return state_; }
    MeetingNativeLiveLayerView &stageLayer() const;
    MeetingNativeLiveLayerView &shareLayer() const;

    // The stage's layer goes into the classroom's view above the stage; the stage places it.
    void attachStageLayer(QWidget &root);
    // The share's layer lies over the whole overlay window, above what the overlay draws.
    void attachShareLayer(QWidget &overlay);
    // What the share's layer shows in its overlay window, in the window's coordinates.
    QRegion shareLayerShown() const;

    // A member the engine reports as new in the class: "加入了课堂" for one who came in after this
    // user (not a member who was already there), unless a share runs with no overlay of the host's
    // to show it on.
    void noticeJoin(const Quorvane::User &user);
    // Removes every comment at once (a share starts or the share mode ends).
    void clear();
    // Each layer shows while it is wanted, and lets go of the comments it showed once it is not: the
    // stage's without a local share, the share's on the host's overlay during one.
    void refreshLayers();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ClassroomViewController &controller_;
    MeetingNativeDanmakuState state_;
    bool on_;
    QPointer<MeetingNativeLiveLayerView> stageLayer_;
    QPointer<MeetingNativeLiveLayerView> shareLayer_;
};
