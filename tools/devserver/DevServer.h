#pragma once

#include "tools/devserver/ClassExtensions.h"
#include "tools/devserver/ClassSessions.h"
#include "tools/devserver/ClassroomBackground.h"
#include "tools/devserver/DemoAccounts.h"
#include "tools/devserver/DemoClassSeats.h"
#include "tools/devserver/DemoLessons.h"
#include "tools/devserver/DemoMeetings.h"
#include "tools/devserver/DemoReplays.h"
#include "tools/devserver/LiveKitSettings.h"
#include "tools/devserver/MediaRelay.h"
#include "tools/devserver/ReplayMediaFiles.h"
#include "tools/devserver/RoomCredentials.h"
#include "tools/devserver/RoomService.h"
#include "tools/devserver/UpdateReleases.h"
#include "tools/net/HttpServer.h"

#include <QObject>
#include <QRegularExpression>

#include <deque>
#include <functional>
#include <vector>

namespace qv::devserver {

// The local stand-in for the teaching service: answers the business API on 127.0.0.1 with demo
// data so the client runs end to end on one machine. Every request is logged. What clients upload
// (error batches, crash reports) is kept in memory, the newest kKeptUploads of each kind, and can be
// read back under /__dev/ by tests and developers.
class DevServer final : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kKeptUploads = 200;

    explicit DevServer(LiveKitSettings liveKit = {}, QObject *parent = nullptr);

    // The server's own log goes to standard output, never into the client's log file.
    static void log(const QString &line);

    bool listen(quint16 port);
    quint16 port() const { return http_.port(); }
    QString errorString() const { return http_.errorString(); }
    MediaRelay &relay() { return relay_; }
    // Serves the files of `directory` under /__dev/replay/media/.
    void serveReplayMedia(const QString &directory) { replayMedia_.setDirectory(directory); }
    // The folder whose packages posted releases may name; an error message when it cannot be made.
    std::optional<QString> takeUpdatesFrom(const QString &folder) { return updates_.setFolder(folder); }
    const QString &updateFolder() const { return updates_.folder(); }
    // The release the update check offers; an error message when it cannot be offered.
    std::optional<QString> offerUpdate(const QByteArray &releaseJson) { return updates_.setRelease(releaseJson); }

private:
    using Handler = std::function<net::HttpServerResponse(const net::HttpServerRequest &, const QString &meetingNo)>;
    using AsyncHandler = std::function<void(const net::HttpServerRequest &, net::HttpServer::Reply)>;
    struct Route {
        QByteArray method;
        QRegularExpression path; // its one capture, when present, is the meeting number
        Handler handle;
        AsyncHandler answerLater; // in place of `handle`, for an answer that may come later
    };

    void handle(const net::HttpServerRequest &request, net::HttpServer::Reply reply);
    std::vector<Route> routes();
    net::HttpServerResponse receiveErrorBatch(const net::HttpServerRequest &request);
    net::HttpServerResponse receiveCrashReport(const net::HttpServerRequest &request);

    RoomCredentials credentials_;
    RoomService roomService_;
    DemoAccounts accounts_;
    DemoMeetings meetings_;
    ClassSessions classes_;
    ClassExtensions classTimes_;
    DemoReplays replays_;
    DemoLessons lessons_;
    DemoClassSeats classSeats_;
    ReplayMediaFiles replayMedia_;
    UpdateReleases updates_;
    ClassroomBackground classroomBackground_;
    std::vector<Route> routes_;
    net::HttpServer http_;
    MediaRelay relay_;
    std::deque<json::Json> errorBatches_; // request bodies of accepted error uploads, oldest first
    std::deque<json::Json> crashReports_; // request bodies of accepted crash reports, oldest first
};

} // namespace qv::devserver
