#pragma once

#include <functional>
#include <memory>

namespace qv::window {

// What the system lets this application use: the microphone, the screen and the camera.
enum class Permission { microphone, screenCapture, camera };

enum class PermissionState {
    notDetermined, // never asked: a request will ask the user
    restricted,    // a policy forbids it; asking cannot change that
    denied,        // the user refused
    authorized,
};

// The application's permission answers. Main thread, except that a request's answer may arrive on
// any thread (callers hop to the main thread themselves).
class PermissionGate {
public:
    virtual ~PermissionGate() = default;

    virtual PermissionState state(Permission permission) const = 0;
    // Asks for the permission when it is not determined yet; `answer` gets whether it is granted.
    virtual void request(Permission permission, std::function<void(bool granted)> answer) = 0;

    // The one gate of this machine: on X11 nothing asks, all are authorised.
    static std::shared_ptr<PermissionGate> create();
};

} // namespace qv::window
