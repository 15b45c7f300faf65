/*
 * Copies the media library's cameras, microphones or speakers into Quorvane::Device values, and
 * reduces the outcome of a selection to a bool. Each path that touches a sound device prepares the
 * library's audio first, so callers have no set-up call to make.
 */
#include "sdk/QuorvaneDevices.h"

#include "livekit/AudioManager.h"
#include "livekit/CaptureDevices.h"
#include "livekit/Room.h"

namespace QuorvaneDevices {

std::vector<Quorvane::Device> list(Quorvane::DeviceType type)
{
    std::vector<Quorvane::Device> devices;
    // Cameras are answered before the audio step, so listing them does not prepare any audio.
    if (type == Quorvane::DeviceType::camera) {
        for (const auto &camera : livekit::captureDevices()->cameras())
            devices.push_back({camera.deviceId, camera.name, type});
        return devices;
    }
    // The library lists sound devices once its audio is prepared.
    livekit::Room::prepareAudio();
    auto &audio = livekit::AudioManager::shared();
    for (const auto &device : type == Quorvane::DeviceType::microphone ? audio.inputDevices() : audio.outputDevices())
        devices.push_back({device.id, device.name, type});
    return devices;
}

bool selectMicrophone(const QString &deviceId)
{
    // Prepared here as well, because a device may be selected before anything has been listed.
    livekit::Room::prepareAudio();
    return livekit::AudioManager::shared().setInputDevice(deviceId).ok();
}

bool selectSpeaker(const QString &deviceId)
{
    livekit::Room::prepareAudio();
    return livekit::AudioManager::shared().setOutputDevice(deviceId).ok();
}

} // namespace QuorvaneDevices
