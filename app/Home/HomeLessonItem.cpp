/*
 * Turns a lesson list reply into HomeLessonItem values and builds the request body for it.
 * parseList finds the array in the reply and passes each element to parse, which reads the fields
 * one by one. A field that is absent keeps its default or becomes empty instead of dropping the
 * whole record, so callers must expect items with an empty lessonId.
 */
#include "app/Home/HomeLessonItem.h"

#include "app/Home/HomeBusinessCalls.h"

#include <QLocale>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using qv::json::Json;

// The text form of an id: a string unchanged, a whole number as its integer decimal, another
// number as its shortest decimal; nothing for null.
std::optional<QString> idText(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer())
        return value.is_number_unsigned() ? QString::number(value.get<std::uint64_t>())
                                          : QString::number(value.get<std::int64_t>());
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Below 9.0e15 a double holds whole numbers exactly and the cast to int64 cannot overflow.
        // So 12.0 becomes "12", while 1.5 falls through to the shortest form, "1.5".
        if (std::isfinite(number) && number == std::trunc(number) && std::abs(number) < 9.0e15)
            return QString::number(std::int64_t(number));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    // Booleans, arrays and objects end up as their JSON text, for example "true". The replace
    // handler keeps dump from throwing on invalid UTF-8.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString text(const Json &object, const char *key)
{
    return qv::json::qstring(object, key).value_or(QString());
}

// The result points into `object`, so it holds only while that value lives unchanged.
const Json *member(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

std::optional<HomeLessonItem> HomeLessonItem::parse(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    HomeLessonItem item;
    std::optional<QString> id;
    if (const Json *v = member(value, "id"))
        id = idText(*v);
    // An empty string as "id" still counts as present and stops the fallback.
    if (!id)
        if (const Json *v = member(value, "lessonId"))
            id = idText(*v);
    item.lessonId = id.value_or(QString());
    item.type = text(value, "type");
    item.participantName = text(value, "participantName");
    item.hostName = text(value, "hostName");
    item.startTime = text(value, "startTime");
    item.endTime = text(value, "endTime");
    item.startTs = HomeBusinessCalls::int64Value(member(value, "startTs"));
    item.endTs = HomeBusinessCalls::int64Value(member(value, "endTs"));
    // Anything but a whole number keeps the default 1: 2.0 gives 2, while 2.5 or "2" leaves 1.
    if (const Json *state = member(value, "state"); state && state->is_number()) {
        if (state->is_number_integer())
            item.state = qv::json::toInt64(*state).value_or(1);
        else if (const double d = state->get<double>(); std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9.0e15)
            item.state = std::int64_t(d);
    }
    item.starText = text(value, "starText");
    item.skuName = text(value, "skuName");
    item.contractId = text(value, "contractId");
    item.roomId = text(value, "roomId");
    item.roomNo = text(value, "roomNo");
    item.role = text(value, "role");
    // A number grants the rating only when it equals 1; a string or null leaves it false.
    if (const Json *canRate = member(value, "canRate")) {
        if (canRate->is_boolean())
            item.canRate = canRate->get<bool>();
        else if (canRate->is_number())
            item.canRate = canRate->get<double>() == 1;
    }
    return item;
}

std::optional<std::vector<HomeLessonItem>> HomeLessonItem::parseList(const Json &reply)
{
    // Each level's type is checked before the next lookup. An empty array yields an empty vector,
    // which callers can tell from a malformed reply.
    const Json *data = reply.is_object() ? member(reply, "data") : nullptr;
    const Json *list = data && data->is_object() ? member(*data, "list") : nullptr;
    if (!list || !list->is_array())
        return std::nullopt;
    std::vector<HomeLessonItem> items;
    for (const Json &element : *list)
        if (auto item = parse(element))
            items.push_back(std::move(*item));
    return items;
}

Json HomeLessonItem::listBody(const QString &token, int state, int limit)
{
    return {{"meetingToken", token.toStdString()}, {"state", state}, {"page", 1}, {"limit", limit}};
}

QString HomeLessonItem::starTextOfScore(std::int64_t score)
{
    switch (score) {
    case 3:
        return QStringLiteral("非常满意");
    case 2:
        return QStringLiteral("满意");
    case 1:
        return QStringLiteral("不满意");
    default:
        return QString();
    }
}
