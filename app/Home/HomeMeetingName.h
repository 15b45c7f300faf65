#pragma once

#include <QString>

// The name a meeting is joined under when the user gave none: the full name of the system account
// (its first comma field), "参会人" when that is empty.
QString quorvaneDefaultMeetingName();
// The same for a given full name: trimmed, "参会人" when blank.
QString quorvaneDefaultMeetingName(const QString &fullName);
