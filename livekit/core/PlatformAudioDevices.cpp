/*
 * Offers the audio system's microphones and speakers as the AudioDevice lists rooms choose from;
 * both queries ask the shared system on each call and pass its endpoints through one converter
 * that keeps their order, so no list is stored here.
 */
#include "livekit/core/PlatformAudioDevices.h"

namespace livekit::detail {
namespace {

std::vector<AudioDevice> devices(const std::vector<qv::AudioEndpoint> &endpoints)
{
    std::vector<AudioDevice> found;
    found.reserve(endpoints.size());
    for (const auto &endpoint : endpoints)
        found.push_back({endpoint.id, endpoint.name, endpoint.isDefault});
    return found;
}

} // namespace

PlatformAudioDevices::PlatformAudioDevices(std::shared_ptr<qv::AudioSystem> system)
    : system_(std::move(system))
{}

std::vector<AudioDevice> PlatformAudioDevices::inputDevices()
{
    return devices(system_->microphones());
}

std::vector<AudioDevice> PlatformAudioDevices::outputDevices()
{
    return devices(system_->speakers());
}

} // namespace livekit::detail
