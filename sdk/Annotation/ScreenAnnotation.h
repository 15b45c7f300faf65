#pragma once

#include "sdk/Annotation/AnnotationTool.h"
#include "sdk/Annotation/ScreenAnnotationConfig.h"
#include "sdk/Annotation/ScreenAnnotationDelegate.h"

#include <QColor>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace Quorvane {

// An annotation service: the canvas of one annotation session over a shared screen. Every call is
// made on the main thread.
class ScreenAnnotation {
public:
    using TextCallback = std::function<void(const QString &)>;

    virtual ~ScreenAnnotation() = default;

    // Held weakly: the service never keeps its delegate alive.
    virtual std::shared_ptr<ScreenAnnotationDelegate> delegate() const = 0;
    virtual void setDelegate(const std::shared_ptr<ScreenAnnotationDelegate> &delegate) = 0;
    // Receives, on the main thread, every incoming relay text that is not an annotation event;
    // unset: such texts are dropped.
    virtual TextCallback onServerCommand() const = 0;
    virtual void setOnServerCommand(TextCallback callback) = 0;
    // Receives every outgoing event text, right after the transport send.
    virtual TextCallback mirror() const = 0;
    virtual void setMirror(TextCallback callback) = 0;

    // Stops any previous run, then connects through the configuration's transport.
    virtual void start(const ScreenAnnotationConfig &config) = 0;
    // Leaves the channel and empties the canvas.
    virtual void stop() = 0;
    // Makes the drawing overlay and binds it to the service; the caller places it over the
    // shared picture.
    virtual QWidget *createOverlayView() = 0;
    virtual void setTool(AnnotationTool tool) = 0;
    virtual void setColor(const QColor &color) = 0;
    // Width of new strokes as a fraction of the picture width.
    virtual void setStrokeWidth(double width) = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
    // Removes every object, as one undoable operation.
    virtual void clear() = 0;
    // Asks the relay to keep the session's canvas.
    virtual void save() = 0;
    virtual void deleteSelected() = 0;
    // Grants or withdraws the other participants' right to draw.
    virtual void setAllowRemoteEdit(bool allow) = 0;
    // Pixel size of the picture the overlay covers.
    virtual void onVideoSizeChanged(std::int64_t width, std::int64_t height) = 0;
    // Zoom and top-left pan (view points) of the shared picture on screen.
    virtual void setViewTransform(double /*zoom*/, QPointF /*pan*/) {}
};

// A new ScreenAnnotationService, without configuration or overlay.
std::shared_ptr<ScreenAnnotation> createScreenAnnotation();

} // namespace Quorvane
