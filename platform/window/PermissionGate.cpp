#include "platform/window/PermissionGate.h"

#include <QThreadPool>

namespace qv::window {

namespace {

// X11 has no per-application grants for the microphone, the screen or the camera.
class X11PermissionGate final : public PermissionGate {
public:
    PermissionState state(Permission) const override { return PermissionState::authorized; }
    void request(Permission, std::function<void(bool)> answer) override
    {
        // Answered off the main thread, as a system prompt would be.
        QThreadPool::globalInstance()->start([answer = std::move(answer)] {
            if (answer)
                answer(true);
        });
    }
};

} // namespace

std::shared_ptr<PermissionGate> PermissionGate::create()
{
    return std::make_shared<X11PermissionGate>();
}

} // namespace qv::window
