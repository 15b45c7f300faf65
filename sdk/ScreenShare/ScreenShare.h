#pragma once

#include "sdk/ScreenShare/ScreenShareConfig.h"
#include "sdk/ScreenShare/ScreenShareDelegate.h"

#include <memory>

class QWidget;
class QuorvaneEngine;

namespace Quorvane {

// A screen-share service: sends this client's screen or shows a peer's. Used on the main thread;
// made and kept as a shared_ptr.
class ScreenShare {
public:
    virtual ~ScreenShare() = default;

    // Held weakly: the service never keeps its delegate alive.
    virtual std::shared_ptr<ScreenShareDelegate> delegate() const = 0;
    virtual void setDelegate(const std::shared_ptr<ScreenShareDelegate> &delegate) = 0;
    // Sends (role sender) or receives (role receiver); the configuration is copied.
    virtual void start(const ScreenShareConfig &config) = 0;
    virtual void stop() = 0;
    // The view that shows the remote share; the caller places it on its stage and owns it while
    // it is not parented elsewhere.
    virtual QWidget *createReceiveView() = 0;
    // A view in which the sender shows its own picture; none removes it.
    virtual void setLocalPreview(QWidget * /*view*/) {}
    // Drops the remote share's picture from the receive view.
    virtual void clearRemoteShare() {}
};

// A LiveKitScreenShareService on `engine` when it hosts shares in its room
// (LiveKitScreenShareHost), else the H.265 service.
std::shared_ptr<ScreenShare> createScreenShare(QuorvaneEngine *engine);
// Always the H.265 service.
std::shared_ptr<ScreenShare> createScreenShare();

} // namespace Quorvane
