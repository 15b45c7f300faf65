#pragma once

#include "sdk/QuorvaneTypes.h"

#include <QString>

#include <optional>

namespace qv {
class UserDefaults;
}

// Who this installation is, for request headers, joins and diagnostic reports. Every value is
// computed on each read; only the device identifier is stored (in the user defaults).
namespace DeviceMeta {

// The "version" of the bundle.json beside the executable's bin/ folder, else the compiled one.
QString appVersion();
// The machine's product name from DMI, else the host name, else "".
QString deviceModel();
// The kernel release as three numbers, e.g. "6.1.0".
QString osVersion();
// The persistent device identifier: 32 upper-case hexadecimal characters, created on first use.
QString deviceId();
QString deviceId(qv::UserDefaults &defaults);

// The display name that goes with the role, trimmed; blank gives "" (there is no fallback name).
QString userName(Quorvane::Role role, const QString &hostName, const QString &participantName);

// The building blocks, for a given DMI directory or kernel release text.
std::optional<QString> hardwareModel(const QString &dmiDirectory = QStringLiteral("/sys/class/dmi/id"));
QString osVersionFromRelease(const QString &release);

inline constexpr const char *kDeviceIdKey = "quorvane.deviceId";

} // namespace DeviceMeta
