#pragma once

#include "platform/base/Clock.h"
#include "platform/base/Json.h"
#include "platform/base/Scheduler.h"
#include "platform/base/WeakRef.h"
#include "sdk/Annotation/AnnotationInkThrottle.h"
#include "sdk/Annotation/AnnotationObject.h"
#include "sdk/Annotation/AnnotationOverlayView.h"
#include "sdk/Annotation/ScreenAnnotation.h"
#include "sdk/Annotation/ScreenAnnotationCodec.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The annotation service: the canvas of one session, this participant's undo and redo history, the
// tool state and the overlay. Local operations are applied at once and sent as JSON events through
// the transport and the mirror; remote events are filtered by session and sequence number and
// applied to the same canvas. Main thread only; transport callbacks may come from any thread.
class ScreenAnnotationService final : public Quorvane::ScreenAnnotation, public qv::Trackable {
public:
    // One event of a local operation: op and data.
    using Event = std::pair<QString, qv::json::Json>;
    // A committed local operation.
    struct LocalOp {
        std::vector<Event> apply;
        std::vector<Event> undo;
        std::vector<Event> redo;
    };
    static constexpr std::size_t kUndoLimit = 100;

    // The clock drives the ink throttle and the overlay's timing; the scheduler its timers.
    explicit ScreenAnnotationService(qv::Clock &clock = qv::SystemClock::shared(),
                                     qv::Scheduler &scheduler = qv::QtScheduler::shared());
    ~ScreenAnnotationService() override;

    std::shared_ptr<Quorvane::ScreenAnnotationDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<Quorvane::ScreenAnnotationDelegate> &delegate) override
    {
        delegate_ = delegate;
    }
    TextCallback onServerCommand() const override { return onServerCommand_; }
    void setOnServerCommand(TextCallback callback) override { onServerCommand_ = std::move(callback); }
    TextCallback mirror() const override { return mirror_; }
    void setMirror(TextCallback callback) override { mirror_ = std::move(callback); }

    void start(const Quorvane::ScreenAnnotationConfig &config) override;
    void stop() override;
    QWidget *createOverlayView() override;
    void setTool(Quorvane::AnnotationTool tool) override;
    void setColor(const QColor &color) override;
    void setStrokeWidth(double width) override;
    void undo() override;
    void redo() override;
    void clear() override;
    void save() override;
    void deleteSelected() override;
    void setAllowRemoteEdit(bool allow) override;
    void onVideoSizeChanged(std::int64_t width, std::int64_t height) override;
    void setViewTransform(double zoom, QPointF pan) override;

    const std::vector<AnnotationObject> &objects() const { return objects_; }
    std::size_t undoDepth() const { return undoStack_.size(); }
    std::size_t redoDepth() const { return redoStack_.size(); }
    bool canEdit() const { return canEdit_; }
    std::int64_t lastSeq() const { return lastSeq_; }
    const QString &fallbackTag() const { return fallbackTag_; }
    AnnotationOverlayView *overlay() const { return overlay_; }

    static LocalOp createOp(const AnnotationObject &object);

private:
    QString idBase() const;
    QString nextId();
    QString nextEventId();
    void onRemoteAnnot(const QString &text);
    void applyRemoteEvent(const AnnotEvent &event);
    // Whether the event comes under the configuration's owner client id.
    bool fromOwner(const AnnotEvent &event) const;
    void applyEvent(const QString &op, const std::optional<qv::json::Json> &data);
    void sendEvent(const QString &op, const qv::json::Json &data, bool compact);
    void commitLocal(LocalOp op);
    void notifyCount();
    void eraseObject(const QString &id, const QString &reason);
    void commitMove(const AnnotationObject &moved);
    AnnotationInkThrottle &inkThrottle();
    void sendPenInk(const QString &id, const std::vector<QPointF> &points);
    void sendLaser(const std::vector<QPointF> &points, const QColor &color, std::int64_t ageMs);
    void onSessionChanged(const QString &sessionId);
    void refreshOverlay();
    template <class F> void withDelegate(F &&f);

    qv::Clock &clock_;
    qv::Scheduler &scheduler_;
    std::weak_ptr<Quorvane::ScreenAnnotationDelegate> delegate_;
    TextCallback onServerCommand_;
    TextCallback mirror_;
    std::optional<Quorvane::ScreenAnnotationConfig> config_;
    std::shared_ptr<Quorvane::AnnotationTransport> transport_;
    QPointer<AnnotationOverlayView> overlay_;
    std::vector<AnnotationObject> objects_;
    std::vector<LocalOp> undoStack_;
    std::vector<LocalOp> redoStack_;
    bool canEdit_ = true;
    Quorvane::AnnotationTool currentTool_ = Quorvane::AnnotationTool::pointer;
    QColor strokeColor_ = Qt::red;
    double strokeWidth_ = 0.01;
    std::int64_t idCounter_ = 0;
    std::int64_t eventCounter_ = 0;
    std::int64_t lastSeq_ = 0;
    QString lastSessionId_;
    std::int64_t videoW_ = 0;
    std::int64_t videoH_ = 0;
    std::unique_ptr<AnnotationInkThrottle> penInkThrottle_;
    const QString fallbackTag_;
};
