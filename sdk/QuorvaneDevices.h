#pragma once

#include "sdk/QuorvaneTypes.h"

#include <QString>

#include <vector>

// The cameras, microphones and speakers both classroom engines list and choose: cameras from the
// room client library's capture devices, sound devices from its audio manager, with or without a
// room. Main thread.
namespace QuorvaneDevices {

// In the library's order; empty when there are none of that kind.
std::vector<Quorvane::Device> list(Quorvane::DeviceType type);
// Chooses the microphone or speaker whose id is exactly `deviceId`; false, the choice unchanged,
// when there is none.
bool selectMicrophone(const QString &deviceId);
bool selectSpeaker(const QString &deviceId);

} // namespace QuorvaneDevices
