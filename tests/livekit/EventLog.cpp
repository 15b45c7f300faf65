/*
 * Turns room callbacks into one-line strings that a test can compare, and gathers the frames a
 * track renders. Each room callback formats its arguments and hands the line to add(), which
 * appends it under lock_; the queries take the same lock and search a copy. The waiting calls poll
 * those queries until they hold or kPatience runs out, so callbacks may arrive on other threads
 * meanwhile. FrameRecorder works the same way with its own lock, a running count and the latest
 * frame.
 */
#include "tests/livekit/EventLog.h"

#include "tests/fixtures/Wait.h"

namespace livekit::test {
namespace {

// With no default case, compilers that check switches can warn when an enumerator is added. A
// value outside the enum falls through to an empty string.
QString stateName(ConnectionState state)
{
    switch (state) {
    case ConnectionState::Disconnected:
        return QStringLiteral("Disconnected");
    case ConnectionState::Connecting:
        return QStringLiteral("Connecting");
    case ConnectionState::Reconnecting:
        return QStringLiteral("Reconnecting");
    case ConnectionState::Connected:
        return QStringLiteral("Connected");
    case ConnectionState::Disconnecting:
        return QStringLiteral("Disconnecting");
    }
    return {};
}

QString qualityName(ConnectionQuality quality)
{
    switch (quality) {
    case ConnectionQuality::Unknown:
        return QStringLiteral("Unknown");
    case ConnectionQuality::Lost:
        return QStringLiteral("Lost");
    case ConnectionQuality::Poor:
        return QStringLiteral("Poor");
    case ConnectionQuality::Good:
        return QStringLiteral("Good");
    case ConnectionQuality::Excellent:
        return QStringLiteral("Excellent");
    }
    return {};
}

// A null participant becomes "<server>", so data without a sender still gives a complete line.
QString who(const std::shared_ptr<Participant> &participant)
{
    return participant ? participant->identity() : QStringLiteral("<server>");
}

} // namespace

// Codes without a case here come out as their number. A test that builds its expected line with
// codeName() as well, as HubTest does for ServerUnreachable, matches either way.
QString codeName(ErrorCode code)
{
    switch (code) {
    case ErrorCode::Cancelled:
        return QStringLiteral("Cancelled");
    case ErrorCode::DuplicateIdentity:
        return QStringLiteral("DuplicateIdentity");
    case ErrorCode::ParticipantRemoved:
        return QStringLiteral("ParticipantRemoved");
    case ErrorCode::RoomDeleted:
        return QStringLiteral("RoomDeleted");
    case ErrorCode::ServerShutdown:
        return QStringLiteral("ServerShutdown");
    case ErrorCode::NetworkLost:
        return QStringLiteral("NetworkLost");
    case ErrorCode::Unauthorized:
        return QStringLiteral("Unauthorized");
    case ErrorCode::JoinFailure:
        return QStringLiteral("JoinFailure");
    default:
        return QString::number(int(code));
    }
}

QStringList EventLog::lines() const
{
    // The copy is taken under the lock, so the caller can walk it while callbacks go on appending.
    // The mutex is not recursive: code that already holds lock_ must not call this.
    std::lock_guard guard(lock_);
    return lines_;
}

QStringList EventLog::linesStartingWith(const QString &prefix) const
{
    QStringList matching;
    for (const auto &line : lines())
        if (line.startsWith(prefix))
            matching << line;
    return matching;
}

bool EventLog::contains(const QString &line) const
{
    return lines().contains(line);
}

bool EventLog::waitFor(const QString &line) const
{
    // Matches the whole line, and a line logged before the call counts too. Call clear() first
    // when the same event is expected a second time.
    return qv::test::waitUntil([&] { return contains(line); }, kPatience);
}

void EventLog::clear()
{
    // Leaves offThread_ alone, so that count covers the log's whole life and not just the lines
    // since the last clear.
    std::lock_guard guard(lock_);
    lines_.clear();
}

int EventLog::offThreadCalls() const
{
    std::lock_guard guard(lock_);
    return offThread_;
}

// The one place that writes lines_ and offThread_. Both change under a single lock, and the order
// of the lines is the order in which callbacks get that lock.
void EventLog::add(Room &room, const QString &line)
{
    std::lock_guard guard(lock_);
    lines_ << line;
    if (!room.isOwnThread())
        ++offThread_;
}

// The new state comes first: going from Connecting to Connected logs "state
// Connected<-Connecting".
void EventLog::onConnectionStateChanged(Room &room, ConnectionState state, ConnectionState previous)
{
    add(room, QStringLiteral("state %1<-%2").arg(stateName(state), stateName(previous)));
}

void EventLog::onReconnecting(Room &room)
{
    add(room, QStringLiteral("reconnecting"));
}

void EventLog::onReconnected(Room &room)
{
    add(room, QStringLiteral("reconnected"));
}

void EventLog::onFailedToConnect(Room &room, const qv::Error &error)
{
    // Keeps the code and drops the message text, so expected lines do not depend on wording.
    add(room, QStringLiteral("failed ") + codeName(errorCode(error)));
}

void EventLog::onDisconnected(Room &room, const std::optional<qv::Error> &error)
{
    add(room, QStringLiteral("disconnected ") + (error ? codeName(errorCode(*error)) : QStringLiteral("none")));
}

// The participant is dereferenced unchecked here and in the other participant events; who() is
// used just for received data.
void EventLog::onParticipantConnected(Room &room, const std::shared_ptr<RemoteParticipant> &participant)
{
    add(room, QStringLiteral("joined ") + participant->identity());
}

void EventLog::onParticipantDisconnected(Room &room, const std::shared_ptr<RemoteParticipant> &participant)
{
    add(room, QStringLiteral("left ") + participant->identity());
}

void EventLog::onParticipantNameChanged(Room &room, const std::shared_ptr<Participant> &participant)
{
    add(room, QStringLiteral("name %1 %2").arg(participant->identity(), participant->name()));
}

void EventLog::onParticipantMetadataChanged(Room &room, const std::shared_ptr<Participant> &participant)
{
    add(room, QStringLiteral("metadata %1 %2").arg(participant->identity(), participant->metadata()));
}

// Logs the changed pairs, not the full set: a=1 and b=2 on alice give "attributes alice a=1,b=2",
// in the iteration order of Attributes.
void EventLog::onParticipantAttributesChanged(Room &room, const std::shared_ptr<Participant> &participant,
                                              const Attributes &changed)
{
    QStringList pairs;
    for (const auto &[key, value] : changed)
        pairs << key + QLatin1Char('=') + value;
    add(room, QStringLiteral("attributes %1 %2").arg(participant->identity(), pairs.join(QLatin1Char(','))));
}

void EventLog::onParticipantPermissionsChanged(Room &room, const std::shared_ptr<Participant> &participant)
{
    add(room, QStringLiteral("permissions ") + participant->identity());
}

void EventLog::onConnectionQualityChanged(Room &room, const std::shared_ptr<Participant> &participant,
                                          ConnectionQuality quality)
{
    add(room, QStringLiteral("quality %1 %2").arg(participant->identity(), qualityName(quality)));
}

// Keeps the order the room reported. An empty list logs "speakers " with its trailing space, which
// an exact match has to include.
void EventLog::onActiveSpeakersChanged(Room &room, const std::vector<std::shared_ptr<Participant>> &speakers)
{
    QStringList names;
    for (const auto &speaker : speakers)
        names << speaker->identity();
    add(room, QStringLiteral("speakers ") + names.join(QLatin1Char(',')));
}

void EventLog::onTrackPublished(Room &room, const std::shared_ptr<RemoteParticipant> &participant,
                                const std::shared_ptr<RemoteTrackPublication> &publication)
{
    add(room, QStringLiteral("published %1 %2").arg(participant->identity(), publication->name()));
}

void EventLog::onTrackUnpublished(Room &room, const std::shared_ptr<RemoteParticipant> &participant,
                                  const std::shared_ptr<RemoteTrackPublication> &publication)
{
    add(room, QStringLiteral("unpublished %1 %2").arg(participant->identity(), publication->name()));
}

// Names the publication and ignores the track itself, so tests wait for lines such as "subscribed
// alice camera".
void EventLog::onTrackSubscribed(Room &room, const std::shared_ptr<RemoteParticipant> &participant,
                                 const std::shared_ptr<RemoteTrackPublication> &publication,
                                 const std::shared_ptr<Track> &)
{
    add(room, QStringLiteral("subscribed %1 %2").arg(participant->identity(), publication->name()));
}

void EventLog::onTrackUnsubscribed(Room &room, const std::shared_ptr<RemoteParticipant> &participant,
                                   const std::shared_ptr<RemoteTrackPublication> &publication,
                                   const std::shared_ptr<Track> &)
{
    add(room, QStringLiteral("unsubscribed %1 %2").arg(participant->identity(), publication->name()));
}

// Muting and unmuting share this event; the last field is 1 or 0.
void EventLog::onTrackMuted(Room &room, const std::shared_ptr<Participant> &participant,
                            const std::shared_ptr<TrackPublication> &publication, bool muted)
{
    add(room, QStringLiteral("muted %1 %2 %3").arg(participant->identity(), publication->name()).arg(int(muted)));
}

void EventLog::onLocalTrackPublished(Room &room, const std::shared_ptr<LocalParticipant> &,
                                     const std::shared_ptr<LocalTrackPublication> &publication)
{
    add(room, QStringLiteral("local-published ") + publication->name());
}

void EventLog::onLocalTrackUnpublished(Room &room, const std::shared_ptr<LocalParticipant> &,
                                       const std::shared_ptr<LocalTrackPublication> &publication)
{
    add(room, QStringLiteral("local-unpublished ") + publication->name());
}

void EventLog::onDataReceived(Room &room, const QByteArray &data, const std::shared_ptr<RemoteParticipant> &participant,
                              const QString &topic)
{
    // The payload is decoded as UTF-8, so bytes that are not valid text do not survive into the
    // line. The text "hi" on topic "chat" from no participant logs "data <server> chat hi".
    add(room, QStringLiteral("data %1 %2 %3").arg(who(participant), topic, QString::fromUtf8(data)));
}

// The size is fixed for the recorder's life. One for which isEmpty() holds turns adaptive stream
// off.
FrameRecorder::FrameRecorder(VideoDimensions adaptiveSize)
    : adaptiveSize_(adaptiveSize)
{}

void FrameRecorder::renderFrame(const qv::VideoFrame &frame)
{
    // Count and frame change together, but count() and last() lock separately, so a frame may land
    // between two such calls.
    std::lock_guard guard(lock_);
    ++count_;
    last_ = frame;
}

int FrameRecorder::count() const
{
    std::lock_guard guard(lock_);
    return count_;
}

qv::VideoFrame FrameRecorder::last() const
{
    std::lock_guard guard(lock_);
    return last_;
}

VideoDimensions FrameRecorder::lastSize() const
{
    // Width and height are read under one lock and so belong to the same frame.
    std::lock_guard guard(lock_);
    return {last_.width(), last_.height()};
}

// The count runs from construction and overshooting is fine. To wait for two more frames after
// three have come, pass 5.
bool FrameRecorder::waitForFrames(int atLeast) const
{
    return qv::test::waitUntil([&] { return count() >= atLeast; }, kPatience);
}

} // namespace livekit::test
