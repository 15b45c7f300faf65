/*
 * Turns two differently shaped sources, a meeting room and a classroom, into the one set of values
 * a top bar shows. The concept fixes the method names and what their results must convert to; the
 * two adapters derive those values from their source at the moment of the call and cache nothing.
 * Both hold their source by reference, so it must outlive the adapter.
 */
#pragma once

#include "app/Meeting/MeetingNativeLogic.h"
#include "sdk/QuorvaneTypes.h"

#include <QString>

#include <concepts>
#include <cstdint>
#include <optional>

// What the top bar reads from its data source: fourteen values, computed on every read. The bar
// is configured through a template over this concept, so each source gets its own binding.
template <class M>
concept MeetingNativeTopBarModel = requires(const M &m)
{
    {
        m.topBarTitle()
        } -> std::convertible_to<QString>;
    {
        m.topBarMeetingNo()
        } -> std::convertible_to<QString>;
    {
        m.topBarTimerText()
        } -> std::convertible_to<QString>;
    {
        m.topBarTimerVisible()
        } -> std::convertible_to<bool>;
    {
        m.topBarOnlineText()
        } -> std::convertible_to<QString>;
    {
        m.topBarOnlineVisible()
        } -> std::convertible_to<bool>;
    {
        m.topBarOnlineHealthy()
        } -> std::convertible_to<bool>;
    {
        m.topBarStatusText()
        } -> std::convertible_to<QString>;
    {
        m.topBarStatusActive()
        } -> std::convertible_to<bool>;
    {
        m.topBarRecording()
        } -> std::convertible_to<bool>;
    {
        m.topBarConnectionText()
        } -> std::convertible_to<QString>;
    {
        m.topBarConnected()
        } -> std::convertible_to<bool>;
    {
        // An empty optional means there is no remaining time to show. A source that has a text in
        // every case may return a plain QString, since that converts too.
        m.topBarRemainingText()
        } -> std::convertible_to<std::optional<QString>>;
    {
        // Counts only beside a remaining text, so its value without one has no effect on the bar.
        m.topBarRemainingUrgent()
        } -> std::convertible_to<bool>;
};

// The meeting room model as a top bar source. `Room` has the room model's join(), joined(),
// connectionText(), recording(), clock().elapsedSeconds() / remainingSeconds() and
// roster().onlineCount().
template <class Room> class MeetingNativeRoomTopBar {
public:
    explicit MeetingNativeRoomTopBar(const Room &room)
        : room_(room)
    {}

    QString topBarTitle() const { return room_.join().info.title; }
    QString topBarMeetingNo() const
    {
        const auto &info = room_.join().info;
        // The room number wins when there is one; the meeting number is the fallback.
        return info.roomNo.isEmpty() ? info.meetingNo : info.roomNo;
    }
    QString topBarTimerText() const { return MeetingNativeLogic::clockText(room_.clock().elapsedSeconds()); }
    // The clock stays hidden until the first full second has been counted, so 00:00 is not shown
    // here.
    bool topBarTimerVisible() const { return room_.clock().elapsedSeconds() > 0; }
    QString topBarOnlineText() const
    {
        return QString::number(room_.roster().onlineCount()) + QStringLiteral(" 人在线");
    }
    bool topBarOnlineVisible() const { return true; }
    bool topBarOnlineHealthy() const { return true; }
    // Before joining, this and topBarConnectionText() give the same text; they part once joined()
    // turns true.
    QString topBarStatusText() const { return room_.joined() ? QStringLiteral("会议中") : room_.connectionText(); }
    bool topBarStatusActive() const { return room_.joined(); }
    bool topBarRecording() const { return room_.recording(); }
    QString topBarConnectionText() const { return room_.joined() ? QStringLiteral("已连接") : room_.connectionText(); }
    bool topBarConnected() const { return room_.joined(); }
    std::optional<QString> topBarRemainingText() const
    {
        const std::optional<std::int64_t> left = room_.clock().remainingSeconds();
        // Without an end time, or with more than ten minutes left, there is no text. The limit is
        // inclusive: 600 seconds shows, 601 does not.
        if (!left || *left > 600)
            return std::nullopt;
        // Zero and negative values both mean the end has been reached, so clockText() below gets 1
        // to 600.
        if (*left <= 0)
            return QStringLiteral("已到时间");
        return QStringLiteral("剩余 ") + MeetingNativeLogic::clockText(*left);
    }
    bool topBarRemainingUrgent() const
    {
        const std::optional<std::int64_t> left = room_.clock().remainingSeconds();
        // True also when no end time is known, but configure() asks for the urgency only with a
        // remaining text, so that case does not reach the bar. With a time, 180 seconds is urgent
        // and 181 is not.
        return !left || *left <= 180;
    }

private:
    const Room &room_;
};

// The classroom as a top bar source, from its class state. `Classroom` has localRole()
// (Quorvane::Role), remoteUids() (a sized list), connectionState() (Quorvane::ConnectionState),
// conferenceNo(), roomName(), roomId(), joinedAt() and classEndAt() (optional seconds since 1970)
// and now() (seconds since 1970).
template <class Classroom> class MeetingNativeClassroomTopBar {
public:
    explicit MeetingNativeClassroomTopBar(const Classroom &room)
        : room_(room)
    {}

    QString topBarTitle() const
    {
        const QString name = room_.roomName();
        // A room without a name is titled by its id. The QString() around the id gives both
        // branches of the conditional the same type.
        return QStringLiteral("教室 · ") + (name.isEmpty() ? QString(room_.roomId()) : name);
    }
    QString topBarMeetingNo() const { return room_.conferenceNo(); }
    // Minutes are not folded into hours: 75 minutes read 75:03.
    QString topBarTimerText() const
    {
        const std::optional<std::int64_t> joinedAt = room_.joinedAt();
        // Not having joined yet counts as zero, and so does a join time ahead of now(), which
        // would otherwise give a negative clock.
        const std::int64_t seconds = joinedAt ? std::max<std::int64_t>(room_.now() - *joinedAt, 0) : 0;
        // The field width of 2 is a minimum, not a cut: 65 seconds give 01:05, and 6005 seconds
        // give 100:05.
        return QStringLiteral("%1:%2")
            .arg(seconds / 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    bool topBarTimerVisible() const { return true; }
    QString topBarOnlineText() const
    {
        // For anyone but the host the count reads 0; topBarOnlineVisible() is false for them, so
        // the bar does not show it.
        return QStringLiteral("在线参会者 ") + QString::number(isHost() ? remoteCount() : 0);
    }
    bool topBarOnlineVisible() const { return isHost(); }
    // A host with nobody connected is the one unhealthy case, which the bar marks with the warning
    // ink.
    bool topBarOnlineHealthy() const { return !isHost() || remoteCount() > 0; }
    QString topBarStatusText() const { return isHost() ? QStringLiteral("课堂中") : QStringLiteral("已加入"); }
    bool topBarStatusActive() const { return true; }
    bool topBarRecording() const { return false; }
    QString topBarConnectionText() const
    {
        // There is no default case, so the compiler can warn when an enumerator is left out. The
        // empty text after the switch serves a value outside the five listed.
        switch (room_.connectionState()) {
        case Quorvane::ConnectionState::disconnected:
            return QStringLiteral("未连接");
        case Quorvane::ConnectionState::connecting:
            return QStringLiteral("连接中");
        case Quorvane::ConnectionState::connected:
            return QStringLiteral("已连接");
        case Quorvane::ConnectionState::reconnecting:
            return QStringLiteral("重连中");
        case Quorvane::ConnectionState::failed:
            return QStringLiteral("连接失败");
        }
        return {};
    }
    bool topBarConnected() const { return room_.connectionState() == Quorvane::ConnectionState::connected; }
    std::optional<QString> topBarRemainingText() const
    {
        const std::optional<std::int64_t> left = secondsToEnd();
        // The same ten-minute window as in the room adapter: 600 seconds still shows a text, 601
        // does not.
        if (!left || *left > 600)
            return std::nullopt;
        if (*left < 1)
            return QStringLiteral("已到下课时间");
        return QStringLiteral("剩余 ") + MeetingNativeLogic::clockText(*left);
    }
    bool topBarRemainingUrgent() const
    {
        const std::optional<std::int64_t> left = secondsToEnd();
        // Stricter than the room adapter: urgent starts when the end is reached, at the same limit
        // as the end text above, and a class without an end time is not urgent. With 120 seconds
        // left the text shows, but not as urgent.
        return left && *left < 1;
    }

private:
    bool isHost() const { return room_.localRole() == Quorvane::Role::host; }
    // The cast gives one signed type, whatever size type the source's list has.
    qsizetype remoteCount() const { return qsizetype(room_.remoteUids().size()); }
    std::optional<std::int64_t> secondsToEnd() const
    {
        const std::optional<std::int64_t> endAt = room_.classEndAt();
        if (!endAt)
            return std::nullopt;
        // Goes negative once the end has passed; callers must treat zero and below alike.
        return *endAt - room_.now();
    }

    const Classroom &room_;
};
