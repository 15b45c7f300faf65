/*
 * Chooses the share service from the engine's runtime type.
 */
#include "sdk/ScreenShare/ScreenShare.h"

#include "sdk/QuorvaneEngine.h"
#include "sdk/ScreenShare/H265ScreenShareService.h"
#include "sdk/ScreenShare/LiveKitScreenShareService.h"

namespace Quorvane {

std::shared_ptr<ScreenShare> createScreenShare(QuorvaneEngine *engine)
{
    // The cast of a null engine yields null, so that case also falls through to the H.265 service.
    if (auto *host = dynamic_cast<LiveKitScreenShareHost *>(engine))
        return std::make_shared<LiveKitScreenShareService>(host);
    return createScreenShare();
}

std::shared_ptr<ScreenShare> createScreenShare()
{
    return std::make_shared<H265ScreenShareService>();
}

} // namespace Quorvane
