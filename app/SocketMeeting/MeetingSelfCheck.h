#pragma once

#include "platform/base/Scheduler.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class MeetingViewController;

// The socket meeting window's unattended check: join through the pre-join form at 0.6 s, set the
// media direction of the mode at 2.2 s, and at the end print one result line and end the process
// with 0 (OK) or 1 (FAIL). Main thread.
class MeetingSelfCheck {
public:
    enum class Mode { share, view, camera };
    static QString rawValue(Mode mode);
    static std::optional<Mode> modeFromRawValue(const QString &raw);

    // The share's stop time: a value above 0 and below `seconds`, in share mode only.
    static std::optional<double> stopTime(Mode mode, std::optional<double> stopAfter, double seconds);

    // What the result line reports.
    struct Facts {
        Mode mode = Mode::view;
        bool connected = false;
        std::int64_t sentScreen = 0, sentCamera = 0, sentAudio = 0, recvVideo = 0, recvAudio = 0;
        int roster = 0;
        std::uint32_t selfUid = 0;
        bool selfTile = false;
        bool preview = false;
        int tiles = 0;
        bool screenTile = false;
        QString tile = QStringLiteral("-");
        QStringList cameras; // "<uid>:[<debugInfo>]"
        bool restored = true;
    };
    static Facts factsOf(Mode mode, MeetingViewController &view);
    // More than 30 frames of the mode's direction on a connected client, with its tile.
    static bool passes(const Facts &facts);
    static QString resultLine(const Facts &facts);

    // Whether a share stopped at its stop time has been put back: the client no longer shares,
    // the meeting window is there and not minimised, and no share window shows.
    static bool shareRestored(MeetingViewController &view);

    // Schedules the steps on `scheduler`; a share check with `stopAfter` (see stopTime) stops its
    // share then. At the end `markCleanExit` runs before the line is printed (nothing is printed
    // when the window has gone), so the process may end at once; then `finish` gets the exit code.
    static void run(MeetingViewController &view, Mode mode, double seconds, std::optional<double> stopAfter,
                    qv::Scheduler &scheduler, std::function<void()> markCleanExit,
                    std::function<void(int exitCode)> finish);
};
