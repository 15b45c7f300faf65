/*
 * Turns one set of labels into up to two power holds, taken from an inhibitor that all instances
 * in the process share. Giving back skips an id of 0 and then zeroes the field, so a second
 * give-back does nothing.
 */
#include "sdk/ScreenShare/AwakeAssertions.h"

#include "platform/base/DebugLog.h"

namespace {

// One inhibitor for the process, made on first use.
qv::PowerInhibitor &inhibitor()
{
    static const std::shared_ptr<qv::PowerInhibitor> shared = qv::PowerInhibitor::create();
    return *shared;
}

} // namespace

AwakeAssertions::AwakeAssertions(Labels labels)
    : labels_(std::move(labels))
{}

bool AwakeAssertions::take()
{
    // Overwrites both ids without releasing them, so a caller gives back what it still holds
    // before taking again.
    display_ = create(qv::PowerHoldKind::display, kDisplayType);
    system_ = create(qv::PowerHoldKind::idleSleep, kSystemType);
    return display_ != 0;
}

void AwakeAssertions::giveBackSystem()
{
    if (system_ != 0)
        inhibitor().release(system_);
    system_ = 0;
}

void AwakeAssertions::giveBack()
{
    if (display_ != 0)
        inhibitor().release(display_);
    display_ = 0;
    giveBackSystem();
}

qv::PowerInhibitor::HoldId AwakeAssertions::create(qv::PowerHoldKind kind, const char *type)
{
    const auto hold = inhibitor().inhibit(kind, labels_.name, labels_.reason);
    if (hold)
        return hold.value();
    quorvaneDebugLog(labels_.logPrefix + QStringLiteral("电源断言创建失败 type=") + QLatin1String(type) +
                     QStringLiteral(" kr=") + hold.error().message);
    return 0;
}
