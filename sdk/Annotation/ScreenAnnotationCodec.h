#pragma once

#include "platform/base/Json.h"
#include "sdk/Annotation/AnnotationObject.h"

#include <QPointF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// One incoming annotation event as the relay forwards it: the sender's envelope plus the relay's
// "seq", "sessionId" and "t".
struct AnnotEvent {
    std::int64_t seq = 0;
    std::int64_t t = 0;
    QString sessionId;
    QString clientId;
    QString eventId;
    QString op;
    std::optional<qv::json::Json> data;
};

// The object JSON and the event texts of the annotation channel. Pure functions, any thread;
// nothing throws: unreadable input gives an absent result, an empty list or the defaults.
namespace ScreenAnnotationCodec {

// {"id","kind","color", pen: "width","pts"; shape: "width","x1","y1","x2","y2"; text: "x","y","text","size"}.
qv::json::Json objectData(const AnnotationObject &object);
// [[x, y], ...] of doubles.
qv::json::Json ptsArray(const std::vector<QPointF> &points);
std::optional<AnnotationObject> parseObject(const std::optional<qv::json::Json> &data);
// An array of arrays of numbers; inner arrays of fewer than two numbers are skipped, anything
// else gives no points at all.
std::vector<QPointF> ptsFrom(const qv::json::Json *value);
// Absent unless the text is a JSON object whose "type" is "annot". A "seq" or "t" that is not a
// number in 64-bit range reads as 0, like a missing one.
std::optional<AnnotEvent> parseEvent(const QString &text);

} // namespace ScreenAnnotationCodec
