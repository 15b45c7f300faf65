/*
 * Translates between annotation objects in memory and their JSON form. Writing goes through
 * objectData(), which picks the fields by object type; parseObject() is its counterpart and has to
 * use the same keys and kind names. An incoming text passes parseEvent() first, which unpacks only
 * the envelope and leaves "data" as JSON, so that its reader can choose parseObject() or ptsFrom()
 * according to the op. No state is kept between calls.
 */
#include "sdk/Annotation/ScreenAnnotationCodec.h"

#include "sdk/QuorvaneCodec.h"

using qv::json::Json;

namespace ScreenAnnotationCodec {

namespace {

// A missing key and a value number() cannot read are treated alike: both give the fallback.
double numberOr(const Json &object, std::string_view key, double fallback)
{
    return qv::json::number(object, key).value_or(fallback);
}

// Visitor with one overload per object type, each adding its own fields to head(). A new
// alternative in AnnotationObject will not compile until it has an overload here; parseObject()
// gives no such reminder and must be extended by hand.
struct ObjectWriter {
    Json operator()(const AnnotationPen &pen) const
    {
        Json out = head(pen.id, QStringLiteral("pen"), pen.color);
        out["width"] = pen.widthFraction;
        out["pts"] = ptsArray(pen.points);
        return out;
    }
    Json operator()(const AnnotationShape &shape) const
    {
        Json out = head(shape.id, shape.kind, shape.color);
        out["width"] = shape.widthFraction;
        out["x1"] = shape.x1;
        out["y1"] = shape.y1;
        out["x2"] = shape.x2;
        out["y2"] = shape.y2;
        return out;
    }
    Json operator()(const AnnotationText &text) const
    {
        Json out = head(text.id, QStringLiteral("text"), text.color);
        out["x"] = text.x;
        out["y"] = text.y;
        out["text"] = qv::json::toStd(text.text);
        out["size"] = text.fontSizeFraction;
        return out;
    }
    static Json head(const QString &id, const QString &kind, const QColor &color)
    {
        return Json {{"id", qv::json::toStd(id)},
                     {"kind", qv::json::toStd(kind)},
                     {"color", qv::json::toStd(QuorvaneCodec::hexString(color))}};
    }
};

} // namespace

Json objectData(const AnnotationObject &object)
{
    return std::visit(ObjectWriter {}, object);
}

Json ptsArray(const std::vector<QPointF> &points)
{
    Json out = Json::array();
    for (const QPointF &p : points)
        out.push_back(Json::array({p.x(), p.y()}));
    return out;
}

// Only the id and a known kind are required. Other fields fall back one by one, so
// {"id":"a","kind":"rect"} still gives a rectangle with all corners at 0 and width 0.01.
std::optional<AnnotationObject> parseObject(const std::optional<Json> &data)
{
    if (!data || !data->is_object() || data->empty())
        return std::nullopt;
    const Json &o = *data;
    const QString id = qv::json::qstring(o, "id").value_or(QString());
    if (id.isEmpty())
        return std::nullopt;
    const QString kind = qv::json::qstring(o, "kind").value_or(QString());
    const QColor color = QuorvaneCodec::color(qv::json::qstring(o, "color"));
    if (kind == QLatin1String("pen")) {
        // A pen without "pts" is still a valid object, with an empty point list.
        const auto pts = o.find("pts");
        return AnnotationPen {id, ptsFrom(pts == o.end() ? nullptr : &*pts), color, numberOr(o, "width", 0.01)};
    }
    if (kind == QLatin1String("rect") || kind == QLatin1String("ellipse") || kind == QLatin1String("line") ||
        kind == QLatin1String("arrow"))
        return AnnotationShape {id,
                                kind,
                                numberOr(o, "x1", 0),
                                numberOr(o, "y1", 0),
                                numberOr(o, "x2", 0),
                                numberOr(o, "y2", 0),
                                color,
                                numberOr(o, "width", 0.01)};
    if (kind == QLatin1String("text"))
        return AnnotationText {id,
                               numberOr(o, "x", 0),
                               numberOr(o, "y", 0),
                               qv::json::qstring(o, "text").value_or(QString()),
                               numberOr(o, "size", 0.04),
                               color};
    return std::nullopt;
}

// [[0.1,0.2],[0.3],[0.4,0.5,9]] gives the two points (0.1,0.2) and (0.4,0.5): the short entry is
// skipped and the third number ignored. [[0.1,0.2],["a",1]] gives none, because one non-number
// also discards the points already collected.
std::vector<QPointF> ptsFrom(const Json *value)
{
    if (!value || !value->is_array())
        return {};
    std::vector<QPointF> points;
    for (const Json &inner : *value) {
        if (!inner.is_array())
            return {};
        for (const Json &n : inner)
            if (!n.is_number())
                return {};
        if (inner.size() >= 2)
            points.emplace_back(inner[0].get<double>(), inner[1].get<double>());
    }
    return points;
}

std::optional<AnnotEvent> parseEvent(const QString &text)
{
    auto parsed = qv::json::parse(text.toUtf8());
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json &o = *parsed;
    // An absent or non-string "type" compares unequal too, so it is rejected by the same test.
    if (qv::json::string(o, "type") != "annot")
        return std::nullopt;
    AnnotEvent event;
    // int64() leaves out whatever does not fit: a non-finite or out-of-range stamp counts as missing.
    event.seq = qv::json::int64(o, "seq").value_or(0);
    event.t = qv::json::int64(o, "t").value_or(0);
    event.sessionId = qv::json::qstring(o, "sessionId").value_or(QString());
    event.clientId = qv::json::qstring(o, "clientId").value_or(QString());
    event.eventId = qv::json::qstring(o, "eventId").value_or(QString());
    event.op = qv::json::qstring(o, "op").value_or(QString());
    // Anything but an object leaves data absent, so later readers can look up keys without
    // checking the type again.
    if (const auto data = o.find("data"); data != o.end() && data->is_object())
        event.data = *data;
    return event;
}

} // namespace ScreenAnnotationCodec
