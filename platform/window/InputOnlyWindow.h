#pragma once

#include <QObject>
#include <QRegion>

#include <cstdint>
#include <functional>
#include <memory>

class QMouseEvent;
class QWindow;

namespace qv::window {

// An input-only X window (class InputOnly, override-redirect) over the whole area of one of our
// windows, stacked directly under that window's top-level (its manager's frame): for a window
// shaped to what it draws that still takes the pointer all over its area. Its button and motion
// events become mouse events at the same place in the window (its points) for `deliver` (Qt would
// hand a window's event outside its shape to no child of it). Mapped
// while the window is shown, it follows the window's place and goes back under it whenever the
// stacking on the screen changes. No manager takes it on and no capture shows it (it has no
// pixels). Goes with the window; nothing without an X display. Main thread.
class InputOnlyWindow final : public QObject {
public:
    InputOnlyWindow(QWindow &target, std::function<void(QMouseEvent &)> deliver);
    ~InputOnlyWindow() override;

    // The X window; 0 without an X display.
    std::uint32_t id() const;
    // Limits where it takes the pointer to `region` (the window's coordinates), so that windows
    // lying under it there keep their clicks. Its whole area until set.
    void setInputRegion(const QRegion &region);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace qv::window
