/*
 * Public face of a room: nearly every method forwards to the RoomCore it owns, and completions are
 * first bound to the executor they should run on. What is handled here is lifetime. A process-wide
 * count rises with each constructed room and falls in its destructor, and drainBeforeExit() waits
 * on that count while it runs the main thread's events.
 */
#include "livekit/Room.h"

#include "livekit/AudioManager.h"
#include "livekit/core/RoomCore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>

namespace livekit {
namespace {

std::atomic<int> &liveRooms()
{
    static std::atomic<int> count {0};
    return count;
}

} // namespace

std::shared_ptr<Room> Room::create(RoomOptions options, RoomDelegate *delegate, qv::Scheduler &scheduler)
{
    // A room must not be destroyed on its own threads, which its destructor joins; a last
    // reference dropped there hands the room to the main thread.
    std::shared_ptr<Room> room(new Room(std::move(options), scheduler), [](Room *room) {
        if (room->isOwnThread())
            qv::onMain([room] { delete room; });
        else
            delete room;
    });
    // Set before the room is returned, so the delegate is in place before the caller can connect.
    room->setDelegate(delegate);
    return room;
}

Room::Room(RoomOptions options, qv::Scheduler &scheduler)
    : core_(std::make_unique<detail::RoomCore>(*this, std::move(options), scheduler))
{
    // Reached only once the core exists; if building it throws, no destructor runs and the count
    // stays balanced.
    ++liveRooms();
}

Room::~Room()
{
    // Shutdown comes before the count drops, so drainBeforeExit() does not see zero while this
    // call is still running.
    core_->shutdown();
    --liveRooms();
}

bool Room::drainBeforeExit(std::chrono::milliseconds limit)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QCoreApplication::sendPostedEvents();
    // Deletions handed to the main thread run inside processEvents(), so this must be called on
    // that thread. The limit is checked between passes, so a long event can overrun it; with a
    // limit of 0 the loop is skipped and only the first sendPostedEvents() runs.
    while (liveRooms().load() > 0 && elapsed.elapsed() < limit.count()) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return liveRooms().load() == 0;
}

void Room::prepareAudio()
{
    AudioManager::shared().prepare();
}

void Room::setDelegate(RoomDelegate *delegate)
{
    core_->setDelegate(delegate);
}

const RoomOptions &Room::options() const
{
    return core_->options();
}

void Room::connect(const QString &url, const QString &token, std::optional<ConnectOptions> options,
                   Completion<void> done, qv::Executor &where)
{
    // Without options the defaults apply, so autoSubscribe is true.
    core_->connect(url, token, options.value_or(ConnectOptions()), detail::bindCompletion(std::move(done), where));
}

void Room::disconnect(Completion<void> done, qv::Executor &where)
{
    core_->disconnect(detail::bindCompletion(std::move(done), where));
}

ConnectionState Room::connectionState() const
{
    return core_->connectionState();
}

QString Room::sid() const
{
    return core_->sid();
}

QString Room::name() const
{
    return core_->name();
}

std::shared_ptr<LocalParticipant> Room::localParticipant() const
{
    return core_->localParticipant();
}

std::vector<std::shared_ptr<RemoteParticipant>> Room::remoteParticipants() const
{
    return core_->remoteParticipants();
}

std::shared_ptr<RemoteParticipant> Room::remoteParticipant(const QString &identity) const
{
    return core_->remoteParticipant(identity);
}

std::vector<std::shared_ptr<Participant>> Room::activeSpeakers() const
{
    return core_->activeSpeakers();
}

qv::Result<void> Room::registerByteStreamHandler(const QString &topic, std::shared_ptr<ByteStreamHandler> handler)
{
    return core_->registerByteStreamHandler(topic, std::move(handler));
}

void Room::unregisterByteStreamHandler(const QString &topic)
{
    core_->unregisterByteStreamHandler(topic);
}

bool Room::isOwnThread() const
{
    return core_->isOwnThread();
}

} // namespace livekit
