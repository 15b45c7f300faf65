#pragma once

#include "app/Meeting/ReplayItem.h"
#include "platform/base/Json.h"

// Turns the list reply's data into items. Never fails: every member is optional and type-checked,
// and a missing or ill-typed one takes its default, so a partly broken reply still gives a list.
namespace ReplayPayloadParser {

ReplayListResult parseList(const qv::json::Json &data);
ReplayItem parseAvailability(const qv::json::Json &item);

} // namespace ReplayPayloadParser
