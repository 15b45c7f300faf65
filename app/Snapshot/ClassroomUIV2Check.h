#pragma once

#include <QColor>
#include <QString>

#include <functional>

class AnnotationToolRow;

// The in-class look's design-token check: builds the real controls of the in-class kit offline
// from fixed sample values (never in a window), measures them and collects a message for every
// expectation that does not hold. Main thread; nothing waits.
namespace ClassroomUIV2Check {

struct Result {
    bool passed = false;
    QString detail; // "checks=60 全过", or "checks=60 失败:" and the messages joined with ";"
    int checks = 0; // always 60, whatever was evaluated
};

// Where a test puts in a part of its own.
struct Parts {
    // Runs on the host toolbar row once it was switched to compact and laid out.
    std::function<void(AnnotationToolRow &host)> compacted;
};

Result run(const Parts &parts = {});

// The colour in sRGB as "#RRGGBB" (halves rounded away from zero), "?" when it has none.
QString hex(const QColor &color);
// Both in sRGB with every channel, alpha included, less than 1/255 apart.
bool sameColor(const QColor &a, const QColor &b);

} // namespace ClassroomUIV2Check
