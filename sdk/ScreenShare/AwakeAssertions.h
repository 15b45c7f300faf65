#pragma once

#include "platform/power/PowerInhibitor.h"

#include <QString>

// The pair of power holds an awake guard keeps: the display lit and the system out of idle sleep,
// each 0 when not held. Not locked itself: each guard uses it under its own lock.
class AwakeAssertions {
public:
    struct Labels {
        QString name;      // who holds them, e.g. "Quorvane:call"
        QString reason;    // shown by the desktop
        QString logPrefix; // e.g. "call awake: "
    };

    static constexpr const char *kDisplayType = "PreventUserIdleDisplaySleep";
    static constexpr const char *kSystemType = "PreventUserIdleSystemSleep";

    explicit AwakeAssertions(Labels labels);

    // Takes the display hold, then the system hold; each failure writes
    // "<prefix>电源断言创建失败 type=<type> kr=<D-Bus error name>". Answers whether the display is held.
    bool take();
    bool displayHeld() const { return display_ != 0; }
    bool systemHeld() const { return system_ != 0; }
    // Gives back whichever is held.
    void giveBackSystem();
    void giveBack();

private:
    qv::PowerInhibitor::HoldId create(qv::PowerHoldKind kind, const char *type);

    Labels labels_;
    qv::PowerInhibitor::HoldId display_ = 0;
    qv::PowerInhibitor::HoldId system_ = 0;
};
