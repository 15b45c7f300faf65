#pragma once

#include "app/Shared/InClassIcon.h"
#include "app/Shared/Style/InClassStyles.h"

#include <QWidget>

class DecorationLayer;
class IconOnlyButton;
class PassThroughView;
class QLabel;
class SpeakingPulseRingView;

// A round dock control with its caption (microphone, camera, share, annotation, chat, members,
// raise hand, end or leave), driven by its owner through setState, setUnread and setSpeaking.
// Owners connect to button()->clicked. The unread and panel dots sit on the circle's top-right
// rim and the speaking ring pulses behind it; both reach past the cell, so they live on
// decoration layers beside it.
class ControlCell final : public QWidget {
    Q_OBJECT
public:
    ControlCell(InClassIcon icon, const QString &title, const InClassTokens::ControlSize &size,
                const ControlCellStyle &st = controlCell, QWidget *parent = nullptr);

    IconOnlyButton *button() const { return button_; }
    IconOnlyButton *iconButton() const { return button_; }
    QLabel *label() const { return label_; }
    PassThroughView *unreadDot() const { return unreadDot_; }
    PassThroughView *panelDot() const { return panelDot_; }
    SpeakingPulseRingView *speakingRing() const { return speakingRing_; }
    const InClassTokens::ControlSize &controlSize() const { return size_; }

    InClassControlState state() const { return state_; }
    void setState(InClassControlState state);
    bool unread() const { return unread_; }
    void setUnread(bool unread);
    bool panelDotShown() const { return state_ == InClassControlState::panelOpen; }
    bool speaking() const { return speaking_; }
    void setSpeaking(bool speaking);

    // Caption and arrangement shared with the dock's "more" control: the caption in the caption
    // style (hidden when the size set has no caption font), and the circle over it in `stack`.
    static void styleCaption(QLabel &label, const InClassTokens::ControlSize &size,
                             const ControlCellStyle &st = controlCell);
    static void arrange(QWidget &stack, QWidget &button, QLabel &label, const ControlCellStyle &st = controlCell);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeDecorations();
    void refreshDots();

    ControlCellStyle st_;
    InClassTokens::ControlSize size_;
    IconOnlyButton *button_;
    QLabel *label_;
    DecorationLayer *underlay_;
    DecorationLayer *overlay_;
    SpeakingPulseRingView *speakingRing_;
    PassThroughView *unreadDot_;
    PassThroughView *panelDot_;
    InClassControlState state_ = InClassControlState::normal;
    bool unread_ = false;
    bool speaking_ = false;
};
