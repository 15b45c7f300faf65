#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Publishes one data message into the connected room, to every participant. Engines implement it
// over the room client library so sdk code can send without knowing that library.
class RoomDataPublisher {
public:
    using Completion = std::function<void(bool ok)>;

    virtual ~RoomDataPublisher() = default;
    // `completion` runs once, on any thread, when the publish has finished or failed.
    virtual void publishData(QByteArray payload, QString topic, bool reliable, Completion completion) = 0;
};
