#pragma once

#include "sdk/Annotation/AnnotationTransport.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Quorvane {

// What an annotation run starts with; a value, copied on assignment. The room, client and
// transport are fixed at construction; the rest is set afterwards.
class ScreenAnnotationConfig {
public:
    ScreenAnnotationConfig(QString roomId, QString clientId, std::shared_ptr<AnnotationTransport> transport)
        : roomId_(std::move(roomId))
        , clientId_(std::move(clientId))
        , transport_(std::move(transport))
    {}

    const QString &roomId() const { return roomId_; }
    const QString &clientId() const { return clientId_; }
    const std::shared_ptr<AnnotationTransport> &transport() const { return transport_; }

    // Share session to join; absent: the join carries an empty session id.
    std::optional<QString> sessionId;
    std::optional<QString> roomToken;
    // True for the owner of the canvas: may always draw, ignores permission events, clears the
    // canvas when it stops. False: draws only once the owner grants it.
    bool isAnnotator = true;
    // The owner's client id, asked whenever a permission event arrives: a participant takes its
    // drawing right only from an event under that id. Absent, or answering "": from none.
    std::function<QString()> ownerClientId;

private:
    QString roomId_;
    QString clientId_;
    std::shared_ptr<AnnotationTransport> transport_;
};

} // namespace Quorvane
