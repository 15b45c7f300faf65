#pragma once

#include "sdk/QuorvaneTypes.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace Quorvane {

class ScreenAnnotation;

// What an annotation service reports, always on the main thread. Every callback does nothing
// unless overridden.
class ScreenAnnotationDelegate {
public:
    virtual ~ScreenAnnotationDelegate() = default;

    // The transport reported a join (after every join, reconnections included); the configured room.
    virtual void onConnect(ScreenAnnotation & /*annotation*/, const QString & /*roomId*/) {}
    // The transport lost its connection or gave it up.
    virtual void onDisconnect(ScreenAnnotation & /*annotation*/, const std::optional<QuorvaneError> & /*error*/) {}
    // The transport cannot connect (refused address, rejected join).
    virtual void onError(ScreenAnnotation & /*annotation*/, const QuorvaneError & /*error*/) {}
    // A remote event was applied; its op.
    virtual void onReceiveRemoteEvent(ScreenAnnotation & /*annotation*/, const QString & /*op*/) {}
    // The owner granted or withdrew the right to draw.
    virtual void onEditPermissionChanged(ScreenAnnotation & /*annotation*/, bool /*allowed*/) {}
    // After every local operation, undo, redo, applied remote event, session change and stop.
    virtual void onObjectCountChanged(ScreenAnnotation & /*annotation*/, std::int64_t /*count*/) {}
};

} // namespace Quorvane
