/*
 * Runs the canvas of an annotation session between the overlay, the local history and the
 * transport. A finished drawing action arrives through an overlay callback, becomes a LocalOp and
 * goes through commitLocal(), which changes objects_, sends the events and records the way back.
 * Incoming texts are parsed on the transport's thread, moved to the main thread and filtered by
 * applyRemoteEvent() before they reach the same applyEvent(). The overlay draws from its own copy
 * of objects_, so a change to the canvas has to be followed by refreshOverlay(). start() begins
 * with stop(), which leaves canvas, history and sequence cursor empty.
 */
#include "sdk/Annotation/ScreenAnnotationService.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "sdk/Annotation/AnnotationOverlayView.h"
#include "sdk/QuorvaneCodec.h"

#include <QUuid>

#include <algorithm>
#include <cmath>

using Quorvane::AnnotationTool;
using Quorvane::QuorvaneError;
using qv::json::Json;

namespace {

// These names serve both for sending and for recognising incoming events, so changing one also
// stops events under the old name from being applied.
const QString kUpsert = QStringLiteral("obj.upsert");
const QString kDelete = QStringLiteral("obj.delete");
const QString kClear = QStringLiteral("cmd.clear");
const QString kPermission = QStringLiteral("cmd.permission");
const QString kLaser = QStringLiteral("laser");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

Json deleteData(const QString &id, const QString &reason)
{
    return Json {{"id", qv::json::toStd(id)}, {"reason", qv::json::toStd(reason)}};
}

} // namespace

// The tag is "local-" plus the first eight hex digits of a random UUID, for example
// "local-3f2a9c1e". It stands in for the client id in generated ids while none is configured, so
// two unconfigured services are unlikely to produce the same ones.
ScreenAnnotationService::ScreenAnnotationService(qv::Clock &clock, qv::Scheduler &scheduler)
    : clock_(clock)
    , scheduler_(scheduler)
    , fallbackTag_(QStringLiteral("local-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8))
{}

// An overlay with a parent is left alone because Qt deletes it with that parent. If it is already
// gone, the QPointer reads as null.
ScreenAnnotationService::~ScreenAnnotationService()
{
    // An overlay the caller never placed is still ours.
    if (overlay_ && !overlay_->parent())
        delete overlay_.data();
}

// The locked pointer keeps the delegate alive for the whole call, even if its owner lets go of it
// meanwhile. With no delegate left, f is not run.
template <class F> void ScreenAnnotationService::withDelegate(F &&f)
{
    if (const auto d = delegate_.lock())
        f(*d);
}

QString ScreenAnnotationService::idBase() const
{
    return config_ && !config_->clientId().isEmpty() ? config_->clientId() : fallbackTag_;
}

// For client "c7" the ids run "c7-a1", "c7-a2" and so on, while events count separately as
// "c7-e1". Neither counter is reset by stop(), so a later run of the same service does not reuse
// an id.
QString ScreenAnnotationService::nextId()
{
    return idBase() + QStringLiteral("-a") + QString::number(++idCounter_);
}

QString ScreenAnnotationService::nextEventId()
{
    return idBase() + QStringLiteral("-e") + QString::number(++eventCounter_);
}

// A configuration without a transport is allowed: the canvas, the history and the mirror then work
// locally, and nothing is connected.
void ScreenAnnotationService::start(const Quorvane::ScreenAnnotationConfig &config)
{
    quorvaneDebugLog(QStringLiteral("annot start room=%1 client=%2 sid=%3 annotator=%4")
                         .arg(config.roomId(), config.clientId(), config.sessionId.value_or(QStringLiteral("nil")),
                              boolText(config.isAnnotator)));
    // This must come before the new configuration is stored, because stop() says goodbye with the
    // old client id and transport and then resets both.
    stop();
    config_ = config;
    canEdit_ = config.isAnnotator;
    if (overlay_)
        overlay_->canEdit = canEdit_;
    transport_ = config.transport();
    if (!transport_)
        return;
    // The callbacks may outlive the service and run on another thread. They therefore hold only a
    // weak reference and resolve it after the hop to the main thread, doing nothing if the service
    // is gone.
    const qv::WeakRef<ScreenAnnotationService> self(this);
    transport_->setOnAnnot([self](const QString &text) {
        // Parsed once, here on the transport's thread; only the result travels to the main thread.
        std::optional<AnnotEvent> event = ScreenAnnotationCodec::parseEvent(text);
        qv::onMain([self, event = std::move(event), text] {
            ScreenAnnotationService *service = self.get();
            if (!service)
                return;
            // Without an event the text was not an annotation, so it is offered unchanged to the
            // server command callback.
            if (event)
                service->applyRemoteEvent(*event);
            else if (service->onServerCommand_)
                service->onServerCommand_(text);
        });
    });
    transport_->setOnDisconnected([self](const std::optional<QuorvaneError> &error) {
        qv::onMain([self, error] {
            if (ScreenAnnotationService *service = self.get())
                service->withDelegate([&](auto &d) { d.onDisconnect(*service, error); });
        });
    });
    transport_->setOnSessionChanged([self](const QString &sessionId) {
        qv::onMain([self, sessionId] {
            if (ScreenAnnotationService *service = self.get())
                service->onSessionChanged(sessionId);
        });
    });
    const QString roomId = config.roomId();
    // The three handlers above are installed before connecting, so that nothing arriving right
    // after the join finds them unset.
    transport_->connect(
        config.roomId(), config.clientId(), config.sessionId, config.roomToken, lastSeq_,
        [self, roomId] {
            qv::onMain([self, roomId] {
                if (ScreenAnnotationService *service = self.get())
                    service->withDelegate([&](auto &d) { d.onConnect(*service, roomId); });
            });
        },
        [self](const QuorvaneError &error) {
            qv::onMain([self, error] {
                if (ScreenAnnotationService *service = self.get())
                    service->withDelegate([&](auto &d) { d.onError(*service, error); });
            });
        });
}

// Can be called without a running session; it then just empties the canvas and history. The tool,
// colour, stroke width, picture size and drawing right stay as they are for the next run.
void ScreenAnnotationService::stop()
{
    quorvaneDebugLog(QStringLiteral("annot stop objects=%1").arg(objects_.size()));
    // The owner's clear event needs the client id and an open transport, so it has to go out
    // before the teardown below. A participant sends nothing and leaves the others' canvas as it
    // is. The undo entry that clear() records is dropped a few lines further down.
    if (config_ && config_->isAnnotator)
        clear();
    if (transport_) {
        // The handlers are removed before close(), so that closing does not report a disconnection
        // through them.
        transport_->setOnAnnot({});
        transport_->setOnDisconnected({});
        transport_->setOnSessionChanged({});
        transport_->close();
    }
    transport_.reset();
    config_.reset();
    objects_.clear();
    undoStack_.clear();
    redoStack_.clear();
    lastSeq_ = 0;
    lastSessionId_.clear();
    if (overlay_) {
        overlay_->dismissTextField();
        overlay_->objects.clear();
        overlay_->update();
    }
    qv::onMain([self = qv::WeakRef<ScreenAnnotationService>(this)] {
        if (ScreenAnnotationService *service = self.get())
            service->withDelegate([&](auto &d) { d.onObjectCountChanged(*service, 0); });
    });
}

// The new view starts with the current tool, permission, picture size and a copy of the objects,
// so it can be created before, during or after a run. Its callbacks hold the service weakly
// because a placed view belongs to its parent and may live longer. Later setters reach only the
// most recently created view.
QWidget *ScreenAnnotationService::createOverlayView()
{
    // A previous view that was never placed has no parent to delete it. deleteLater() waits for
    // the event loop, so a call that is still running inside that view can finish.
    if (overlay_ && !overlay_->parent())
        overlay_->deleteLater();
    auto *view = new AnnotationOverlayView(nullptr, clock_, scheduler_);
    overlay_ = view;
    const qv::WeakRef<ScreenAnnotationService> self(this);
    view->idProvider = [self] {
        ScreenAnnotationService *service = self.get();
        return service ? service->nextId() : QStringLiteral("x");
    };
    view->canEdit = canEdit_;
    view->currentTool = currentTool_;
    view->strokeColor = strokeColor_;
    view->strokeWidth = strokeWidth_;
    view->objects = objects_;
    view->videoWidth = videoW_;
    view->videoHeight = videoH_;
    // Strokes, shapes and texts share one path: each finished object becomes one undoable
    // operation.
    const auto commitNew = [self](const AnnotationObject &object) {
        if (ScreenAnnotationService *service = self.get())
            service->commitLocal(createOp(object));
    };
    view->onStrokeCompleted = commitNew;
    view->onShapeCompleted = commitNew;
    view->onTextCompleted = commitNew;
    // Clearing the counters lets the first preview of a new stroke go out without waiting for the
    // time gap left by the previous one.
    view->onPenStrokeBegan = [self](const QString &) {
        if (ScreenAnnotationService *service = self.get()) {
            AnnotationInkThrottle &throttle = service->inkThrottle();
            throttle.active = true;
            throttle.lastSentAtMs = 0;
            throttle.lastSentPoints = 0;
        }
    };
    view->onPenInk = [self](const QString &id, const std::vector<QPointF> &points) {
        if (ScreenAnnotationService *service = self.get())
            service->sendPenInk(id, points);
    };
    view->onPenStrokeEnded = [self] {
        if (ScreenAnnotationService *service = self.get()) {
            service->inkThrottle().active = false;
            service->inkThrottle().lastSentPoints = 0;
        }
    };
    view->onErase = [self](const QString &id) {
        if (ScreenAnnotationService *service = self.get())
            service->eraseObject(id, QStringLiteral("eraser"));
    };
    view->onSelectMove = [self](const AnnotationObject &moved) {
        if (ScreenAnnotationService *service = self.get())
            service->commitMove(moved);
    };
    view->onLaser = [self](const std::vector<QPointF> &points, const QColor &color, std::int64_t ageMs) {
        if (ScreenAnnotationService *service = self.get())
            service->sendLaser(points, color, ageMs);
    };
    view->update();
    return view;
}

void ScreenAnnotationService::setTool(AnnotationTool tool)
{
    currentTool_ = tool;
    if (overlay_) {
        overlay_->dismissTextField();
        overlay_->currentTool = tool;
        overlay_->update();
    }
}

void ScreenAnnotationService::setColor(const QColor &color)
{
    strokeColor_ = color;
    if (overlay_) {
        overlay_->strokeColor = color;
        overlay_->update();
    }
}

void ScreenAnnotationService::setStrokeWidth(double width)
{
    strokeWidth_ = width;
    if (overlay_) {
        overlay_->strokeWidth = width;
        overlay_->update();
    }
}

void ScreenAnnotationService::onVideoSizeChanged(std::int64_t width, std::int64_t height)
{
    videoW_ = width;
    videoH_ = height;
    if (overlay_) {
        overlay_->videoWidth = width;
        overlay_->videoHeight = height;
        overlay_->update();
    }
}

// Zoom and pan live only in the overlay, so a call without one has no effect. A repaint is
// requested only for a changed value; NaN never equals itself, so a NaN zoom counts as changed
// each time.
void ScreenAnnotationService::setViewTransform(double zoom, QPointF pan)
{
    if (!overlay_)
        return;
    if (overlay_->viewZoom != zoom || std::isnan(zoom) || std::isnan(overlay_->viewZoom)) {
        overlay_->viewZoom = zoom;
        overlay_->update();
    }
    if (overlay_->viewPan != pan) {
        overlay_->viewPan = pan;
        overlay_->update();
    }
}

void ScreenAnnotationService::refreshOverlay()
{
    if (overlay_) {
        overlay_->objects = objects_;
        overlay_->update();
    }
}

// Wraps the data in the channel's envelope with a fresh event id and sends it. Without a transport
// the mirror still receives the text; if the JSON cannot be written, neither does. The canvas is
// not touched here, so callers apply the change themselves.
void ScreenAnnotationService::sendEvent(const QString &op, const Json &data, bool compact)
{
    const Json envelope {{"type", "annot"},
                         {"clientId", qv::json::toStd(config_ ? config_->clientId() : QString())},
                         {"eventId", qv::json::toStd(nextEventId())},
                         {"op", qv::json::toStd(op)},
                         {"data", data}};
    const auto dumped = qv::json::dump(envelope);
    if (!dumped) {
        quorvaneDebugLog(QStringLiteral("annot send FAILED 序列化失败 op=") + op);
        return;
    }
    const QString text = qv::json::toQString(*dumped);
    // The flag affects only the log, which then shows the number of points instead of the text.
    // The event itself is sent in full either way.
    if (compact) {
        const auto pts = data.find("pts");
        const std::size_t n = pts != data.end() && pts->is_array() ? pts->size() : 0;
        quorvaneDebugLog(QStringLiteral("annot send op=%1 (增量 %2 点,点列略)").arg(op).arg(n));
    } else {
        quorvaneDebugLog(QStringLiteral("annot send op=%1 %2").arg(op, text.left(160)));
    }
    if (transport_)
        transport_->sendAnnot(text);
    if (mirror_)
        mirror_(text);
}

// The single place where an op changes objects_, for local and remote events alike. An upsert with
// a known id replaces the object in place and keeps its position in the list; an unknown id is
// appended, which is also how undoing an erase brings an object back. Unreadable data, a delete
// without an id and other op names change nothing.
void ScreenAnnotationService::applyEvent(const QString &op, const std::optional<Json> &data)
{
    if (op == kUpsert) {
        const auto object = ScreenAnnotationCodec::parseObject(data);
        if (!object)
            return;
        const QString &id = annotationObjectId(*object);
        const auto it = std::find_if(objects_.begin(), objects_.end(),
                                     [&](const AnnotationObject &o) { return annotationObjectId(o) == id; });
        if (it != objects_.end())
            *it = *object;
        else
            objects_.push_back(*object);
    } else if (op == kDelete) {
        const auto id = data ? qv::json::qstring(*data, "id") : std::nullopt;
        if (!id)
            return;
        std::erase_if(objects_, [&](const AnnotationObject &o) { return annotationObjectId(o) == *id; });
    } else if (op == kClear) {
        objects_.clear();
    }
}

// Redo repeats the same upsert, so the object comes back under its old id and the delete kept for
// undo still matches it.
ScreenAnnotationService::LocalOp ScreenAnnotationService::createOp(const AnnotationObject &object)
{
    const Event upsert {kUpsert, ScreenAnnotationCodec::objectData(object)};
    return {{upsert}, {{kDelete, deleteData(annotationObjectId(object), QStringLiteral("undo"))}}, {upsert}};
}

// Applies and sends each event in order, then records the operation. Callers must build the undo
// events beforehand, since the old state is gone once apply has run. The history holds at most
// kUndoLimit entries: the 101st operation pushes out the oldest. A new operation also empties the
// redo stack, whose entries assumed the canvas as it was before.
void ScreenAnnotationService::commitLocal(LocalOp op)
{
    for (const auto &[name, data] : op.apply) {
        applyEvent(name, data);
        sendEvent(name, data, false);
    }
    if (undoStack_.size() >= kUndoLimit)
        undoStack_.erase(undoStack_.begin());
    undoStack_.push_back(std::move(op));
    redoStack_.clear();
    refreshOverlay();
    notifyCount();
}

// Undoing is sent as ordinary upserts and deletes, so the other participants follow without
// knowing about this history. Only operations committed here are on the stack; remote events never
// enter it.
void ScreenAnnotationService::undo()
{
    if (undoStack_.empty())
        return;
    LocalOp op = std::move(undoStack_.back());
    undoStack_.pop_back();
    for (const auto &[name, data] : op.undo) {
        applyEvent(name, data);
        sendEvent(name, data, false);
    }
    redoStack_.push_back(std::move(op));
    refreshOverlay();
    notifyCount();
}

// No limit check is needed on the way back: an operation only moves between the two stacks, and
// commitLocal() keeps their total within kUndoLimit.
void ScreenAnnotationService::redo()
{
    if (redoStack_.empty())
        return;
    LocalOp op = std::move(redoStack_.back());
    redoStack_.pop_back();
    for (const auto &[name, data] : op.redo) {
        applyEvent(name, data);
        sendEvent(name, data, false);
    }
    undoStack_.push_back(std::move(op));
    refreshOverlay();
    notifyCount();
}

// Undo needs one upsert per object, collected in list order before the canvas is emptied. With
// three objects, clear() sends one event and undo() sends three, restoring the same order. An
// empty canvas still sends the event and records an operation.
void ScreenAnnotationService::clear()
{
    LocalOp op;
    op.apply = {{kClear, Json::object()}};
    for (const AnnotationObject &object : objects_)
        op.undo.push_back({kUpsert, ScreenAnnotationCodec::objectData(object)});
    op.redo = op.apply;
    commitLocal(std::move(op));
}

void ScreenAnnotationService::save()
{
    sendEvent(QStringLiteral("session.save"), Json::object(), false);
}

void ScreenAnnotationService::deleteSelected()
{
    if (overlay_ && overlay_->selectedId())
        eraseObject(*overlay_->selectedId(), QStringLiteral("select"));
}

// The argument travels only in the event. The local right to draw is switched on whichever value
// is passed.
void ScreenAnnotationService::setAllowRemoteEdit(bool allow)
{
    canEdit_ = true;
    if (overlay_)
        overlay_->canEdit = true;
    sendEvent(kPermission, Json {{"allowRemoteEdit", allow}}, false);
}

void ScreenAnnotationService::eraseObject(const QString &id, const QString &reason)
{
    const auto it = std::find_if(objects_.begin(), objects_.end(),
                                 [&](const AnnotationObject &o) { return annotationObjectId(o) == id; });
    if (it == objects_.end())
        return;
    // Both events copy what they need before commitLocal() runs, because applying the delete
    // invalidates the iterator.
    const Event erase {kDelete, deleteData(id, reason)};
    commitLocal({{erase}, {{kUpsert, ScreenAnnotationCodec::objectData(*it)}}, {erase}});
}

// The canvas still holds the object as it was before the move, and that state becomes the undo
// event. If the object has been deleted in the meantime, the move is dropped and does not bring it
// back.
void ScreenAnnotationService::commitMove(const AnnotationObject &moved)
{
    const QString &id = annotationObjectId(moved);
    const auto it = std::find_if(objects_.begin(), objects_.end(),
                                 [&](const AnnotationObject &o) { return annotationObjectId(o) == id; });
    if (it == objects_.end())
        return;
    const Event move {kUpsert, ScreenAnnotationCodec::objectData(moved)};
    commitLocal({{move}, {{kUpsert, ScreenAnnotationCodec::objectData(*it)}}, {move}});
}

// Created on first use and then shared by all strokes. Its time source reads the service's clock
// through a weak reference.
AnnotationInkThrottle &ScreenAnnotationService::inkThrottle()
{
    if (!penInkThrottle_) {
        penInkThrottle_ = std::make_unique<AnnotationInkThrottle>();
        penInkThrottle_->nowMs = [self = qv::WeakRef<ScreenAnnotationService>(this)] {
            ScreenAnnotationService *service = self.get();
            return service ? double(service->clock_.monotonicMs()) : 0.0;
        };
    }
    return *penInkThrottle_;
}

// Sends a preview of the unfinished stroke, with all its points so far, so each upsert can replace
// the one before. It bypasses the canvas and the history. The first preview goes out at 8 points
// without a time check; each later one needs at least 8 more points and 120 ms since the last.
// After a send at 8 points, reaching 16 after 50 ms sends nothing; with 30 points at 120 ms the
// next one goes out, and the one after that needs 38.
void ScreenAnnotationService::sendPenInk(const QString &id, const std::vector<QPointF> &points)
{
    if (!transport_)
        return;
    AnnotationInkThrottle &throttle = inkThrottle();
    if (!throttle.active || points.empty())
        return;
    const auto n = std::int64_t(points.size());
    if (n - throttle.lastSentPoints < 8)
        return;
    if (throttle.lastSentPoints >= 1 && throttle.nowMs() - throttle.lastSentAtMs < 120)
        return;
    throttle.lastSentAtMs = throttle.nowMs();
    throttle.lastSentPoints = n;
    sendEvent(kUpsert, ScreenAnnotationCodec::objectData(AnnotationPen {id, points, strokeColor_, strokeWidth_}), true);
}

void ScreenAnnotationService::sendLaser(const std::vector<QPointF> &points, const QColor &color, std::int64_t ageMs)
{
    sendEvent(kLaser,
              Json {{"pts", ScreenAnnotationCodec::ptsArray(points)},
                    {"color", qv::json::toStd(QuorvaneCodec::hexString(color))},
                    {"ageMs", ageMs}},
              false);
}

// The session check has to come before the sequence check, because a new session may count from a
// low number again. With lastSeq_ at 5, events 4 and 5 are dropped and 7 is accepted, gaps being
// allowed. A missing "seq" reads as 0 and is dropped as well. The cursor moves on even if the
// event then turns out to hold nothing usable.
void ScreenAnnotationService::applyRemoteEvent(const AnnotEvent &event)
{
    if (!event.sessionId.isEmpty()) {
        if (!lastSessionId_.isEmpty() && lastSessionId_ != event.sessionId) {
            quorvaneDebugLog(
                QStringLiteral("annot 会话切换 %1 → %2,重置 seq 游标").arg(lastSessionId_, event.sessionId));
            lastSeq_ = 0;
        }
        lastSessionId_ = event.sessionId;
    }
    if (lastSeq_ >= event.seq) {
        quorvaneDebugLog(
            QStringLiteral("annot 收到旧事件丢弃 seq=%1(last=%2) op=%3").arg(event.seq).arg(lastSeq_).arg(event.op));
        return;
    }
    lastSeq_ = event.seq;
    if (event.op == kLaser) {
        // A laser trail goes straight to the overlay and is not stored in objects_. It needs at
        // least two points; without a readable "ageMs" the overlay's default applies.
        const Json *pts = nullptr;
        std::optional<QString> color;
        std::int64_t ageMs = AnnotationOverlayView::laserAgeMs;
        if (event.data) {
            if (const auto it = event.data->find("pts"); it != event.data->end())
                pts = &*it;
            color = qv::json::qstring(*event.data, "color");
            ageMs = qv::json::int64(*event.data, "ageMs").value_or(ageMs);
        }
        const std::vector<QPointF> points = ScreenAnnotationCodec::ptsFrom(pts);
        if (points.size() >= 2 && overlay_)
            overlay_->showRemoteLaser(points, QuorvaneCodec::color(color), ageMs);
    } else if (event.op == kPermission) {
        // A missing or unreadable flag counts as a withdrawal. The owner skips the event
        // altogether, so its own right to draw cannot be changed this way.
        const bool allowed = event.data ? qv::json::boolean(*event.data, "allowRemoteEdit").value_or(false) : false;
        if (!config_ || !config_->isAnnotator) {
            if (fromOwner(event)) {
                canEdit_ = allowed;
                if (overlay_)
                    overlay_->canEdit = allowed;
                withDelegate([&](auto &d) { d.onEditPermissionChanged(*this, allowed); });
            } else {
                quorvaneDebugLog(QStringLiteral("annot 非所有者的权限事件已忽略 client=") + event.clientId);
            }
        }
    } else {
        applyEvent(event.op, event.data);
    }
    refreshOverlay();
    if (event.op != kLaser)
        quorvaneDebugLog(
            QStringLiteral("annot recv seq=%1 op=%2 objects=%3").arg(event.seq).arg(event.op).arg(objects_.size()));
    withDelegate([&](auto &d) { d.onReceiveRemoteEvent(*this, event.op); });
    notifyCount();
}

// The owner's id is asked for anew with each event, so a change of owner takes effect at once. An
// empty answer matches nobody, not even an event without a client id.
bool ScreenAnnotationService::fromOwner(const AnnotEvent &event) const
{
    const QString owner = config_ && config_->ownerClientId ? config_->ownerClientId() : QString();
    return !owner.isEmpty() && event.clientId == owner;
}

// The history goes along with the canvas because its entries refer to objects of the previous
// session. Resetting the cursor to 0 lets the new session's events through from number 1.
void ScreenAnnotationService::onSessionChanged(const QString &sessionId)
{
    quorvaneDebugLog(QStringLiteral("annot 会话切换 %1 → %2,清空画布").arg(lastSessionId_, sessionId));
    objects_.clear();
    undoStack_.clear();
    redoStack_.clear();
    lastSeq_ = 0;
    lastSessionId_ = sessionId;
    refreshOverlay();
    notifyCount();
}

// The size is read when the callback runs, not when it is requested, so the delegate gets the
// count current at that moment.
void ScreenAnnotationService::notifyCount()
{
    qv::onMain([self = qv::WeakRef<ScreenAnnotationService>(this)] {
        if (ScreenAnnotationService *service = self.get())
            service->withDelegate(
                [&](auto &d) { d.onObjectCountChanged(*service, std::int64_t(service->objects_.size())); });
    });
}
