#include "sdk/QuorvaneEngine.h"

#include "sdk/LiveKitAdapter/QuorvaneLiveKitAdapter.h"

namespace Quorvane {

// `builtin` is the only provider, so it chooses nothing yet.
std::unique_ptr<QuorvaneEngine> create(const Config &config, Provider /*provider*/, const QuorvaneLiveKitInfo &livekit)
{
    return std::make_unique<QuorvaneLiveKitAdapter>(config, livekit);
}

} // namespace Quorvane
